/*
 * Connects the MPEG audio type definition with the shared parser-based recognizer; no analysis
 * step is overridden, so sizing is left to the base.
 */
#include "ContentRecognizers/ContentRecognizerMPEG3.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerMPEG3::ContentRecognizerMPEG3(Utils::DataView* view)
    : ContentRecognizerOverParser(view, &contentTypeDefinition(ctrMPEG3))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerMPEG3::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerMPEG3>(view);
}

}  // namespace ContentRecognition
