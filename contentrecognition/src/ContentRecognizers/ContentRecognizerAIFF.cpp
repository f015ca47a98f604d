#include "ContentRecognizers/ContentRecognizerAIFF.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerAIFF::ContentRecognizerAIFF(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrAIFF))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerAIFF::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerAIFF>(view);
}

// Stand-in until this format's walk is built: it accepts no candidate, and its code 0 lets the
// scan go on (code 1 would end it).
ErrorCodes::EResult ContentRecognizerAIFF::doAnalyze() { return ErrorCodes::resOK; }

}  // namespace ContentRecognition
