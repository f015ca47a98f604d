#include "ContentRecognizers/ContentRecognizerWindowsMetaFile.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerWindowsMetaFile::ContentRecognizerWindowsMetaFile(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrWindowsMetaFile))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerWindowsMetaFile::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerWindowsMetaFile>(view);
}

// Stand-in until this format's walk is built: it accepts no candidate, and its code 0 lets the
// scan go on (code 1 would end it).
ErrorCodes::EResult ContentRecognizerWindowsMetaFile::doAnalyze() { return ErrorCodes::resOK; }

}  // namespace ContentRecognition
