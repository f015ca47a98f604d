#include "ContentRecognizers/ContentRecognizerSyntheticmusicMobileApplicationFormat.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerSyntheticmusicMobileApplicationFormat::ContentRecognizerSyntheticmusicMobileApplicationFormat(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrSyntheticmusicMobileApplicationFormat))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerSyntheticmusicMobileApplicationFormat::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerSyntheticmusicMobileApplicationFormat>(view);
}

// Stand-in until this format's walk is built: it accepts no candidate, and its code 0 lets the
// scan go on (code 1 would end it).
ErrorCodes::EResult ContentRecognizerSyntheticmusicMobileApplicationFormat::doAnalyze() { return ErrorCodes::resOK; }

}  // namespace ContentRecognition
