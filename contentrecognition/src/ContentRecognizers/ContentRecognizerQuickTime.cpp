#include "ContentRecognizers/ContentRecognizerQuickTime.h"

#include "ContentRecognition/ContentTypeDefinition.h"
#include "ContentTypeDefinitions.h"
#include "FileInf/QTParserNew.h"
#include "Utils/Saturate.h"
#include "Utils/SubsetDataView.h"

namespace ContentRecognition
{

ContentRecognizerQuickTime::ContentRecognizerQuickTime(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrQuickTime))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerQuickTime::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerQuickTime>(view);
}

ErrorCodes::EResult ContentRecognizerQuickTime::doAnalyze()
{
    // The parser sees no further than a file of the type may reach, plus one byte.
    Utils::SubsetDataView bounded(FView, 0, Utils::saturatingAdd(FDefinition->MaxAllowedSize, 1));
    FileInf::QTParserNew parser(&bounded);
    parser.setOption(FileInf::QTParserNew::Contiguous);
    parser.setOption(FileInf::QTParserNew::DetachedMdatFront);
    parser.setOption(FileInf::QTParserNew::DetachedMdatBack);
    // The structure is logged only when a sink takes debug lines.
    parser.FVerbose = true;
    if (parser.run(FileInf::ParseFileType | FileInf::ParseFileSize) == FileInf::ParseFailed)
        return ErrorCodes::resOK;
    // An empty set would be dropped as a file of size 0, but only after the pending files
    // before it were ended here.
    if (!parser.FMovieInfo.FExtents.isEmpty())
        addResult(parser.FFileType, parser.FMovieInfo.FExtents, "");
    return ErrorCodes::resOK;
}

}  // namespace ContentRecognition
