/*
 * Connects the MPEG video type definition with the shared parser-based recognizer; the analysis
 * itself is inherited, and the factory returns a shared instance.
 */
#include "ContentRecognizers/ContentRecognizerMPEG.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerMPEG::ContentRecognizerMPEG(Utils::DataView* view)
    : ContentRecognizerOverParser(view, &contentTypeDefinition(ctrMPEG))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerMPEG::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerMPEG>(view);
}

}  // namespace ContentRecognition
