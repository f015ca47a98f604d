/*
 * Gives the parser-based recognizer the AutoCAD drawing definition; create returns it through the
 * common base, so callers need not know the concrete class.
 */
#include "ContentRecognizers/ContentRecognizerAutocadDrawing.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerAutocadDrawing::ContentRecognizerAutocadDrawing(Utils::DataView* view)
    : ContentRecognizerOverParser(view, &contentTypeDefinition(ctrAutocadDrawing))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerAutocadDrawing::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerAutocadDrawing>(view);
}

}  // namespace ContentRecognition
