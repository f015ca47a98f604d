#include "ContentRecognizers/ContentRecognizerPDF.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerPDF::ContentRecognizerPDF(Utils::DataView* view)
    : ContentRecognizerOverParser(view, &contentTypeDefinition(ctrPDF))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerPDF::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerPDF>(view);
}

}  // namespace ContentRecognition
