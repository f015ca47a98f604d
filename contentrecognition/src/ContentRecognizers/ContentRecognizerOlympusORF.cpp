#include "ContentRecognizers/ContentRecognizerOlympusORF.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerOlympusORF::ContentRecognizerOlympusORF(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrOlympusORF))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerOlympusORF::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerOlympusORF>(view);
}

// Stand-in until this format's walk is built: it accepts no candidate, and its code 0 lets the
// scan go on (code 1 would end it).
ErrorCodes::EResult ContentRecognizerOlympusORF::doAnalyze() { return ErrorCodes::resOK; }

}  // namespace ContentRecognition
