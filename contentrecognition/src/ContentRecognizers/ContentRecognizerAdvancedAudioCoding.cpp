#include "ContentRecognizers/ContentRecognizerAdvancedAudioCoding.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerAdvancedAudioCoding::ContentRecognizerAdvancedAudioCoding(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrAdvancedAudioCoding))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerAdvancedAudioCoding::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerAdvancedAudioCoding>(view);
}

// Stand-in until this format's walk is built: it accepts no candidate, and its code 0 lets the
// scan go on (code 1 would end it).
ErrorCodes::EResult ContentRecognizerAdvancedAudioCoding::doAnalyze() { return ErrorCodes::resOK; }

}  // namespace ContentRecognition
