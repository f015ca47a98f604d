// libFuzzer target: the TIFF tree reader, the TIFF-based classifier, the copy of tags into a
// file-information record and the TIFF file-type handler on arbitrary bytes.
//
//   build-fuzz/fuzz/fuzz_TiffParserFuzz -max_total_time=60 -rss_limit_mb=2048 tiff-corpus/
// with a corpus seeded by fileinf/tests/fixtures/make_tiffs.sh.

#include "FileInf/FileInformation.h"
#include "FileInf/FileTypeIdentification.h"
#include "FileInf/FillFromTiffTags.h"
#include "FileInf/TiffAnalyzer.h"
#include "FileInf/TiffFile.h"
#include "FileInf/TiffParser.h"
#include "FileInf/TiffTag.h"
#include "FuzzView.h"
#include "Log/ELogLevel.h"
#include "Log/GlobalDispatcher.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Diagnostics of damaged structures would flood standard error at every run.
    Log::globalThreshold.store(Log::llError);
    KxFuzz::FuzzView view(data, size);
    FileInf::TiffParser parser(&view, 0);
    if (parser.parse() != FileInf::ParseFailed)
    {
        FileInf::TiffAnalyzer analyzer(&parser);
        FileInf::FileInformation information;
        information.setFileType(analyzer.FFileType);
        FileInf::fillFromTiffTags(*parser.FRoot, parser, information);
        (void)parser.computeFileEnd();

        std::vector<FileInf::TiffTag*> tags;
        parser.FRoot->findAllTags(271, tags);
        std::string text;
        for (FileInf::TiffTag* tag : tags)
            (void)tag->getString(parser, 128, text);
    }
    (void)FileInf::getFileInformation(data, size);
    return 0;
}
