// Lists what the carver finds on a disk image, for the scorer that compares it with photorec
// and foremost (tests/fixtures/score_carvers.py):
//
//     kx_carve_list [--reassembly] IMAGE OUTPUT.tsv [UNIT ORIGIN]
//
// Every content type is on, probes overlap, one probe per 512-byte block; --reassembly turns
// fragment reassembly on (4 KiB units from the image's start), UNIT and ORIGIN (bytes) turn it
// on with that allocation grid over the whole image. Each line of the
// output is one found file: its file-type id, its content type's name (empty for a
// reassembled file), its extents as begin-end byte offsets joined by commas, and 1 when it is
// reported complete (0 when it is saved with the incomplete ones).

#include "ContentRecognition/ContentAnalyzer.h"
#include "ContentRecognition/ContentType.h"
#include "ContentRecognition/ContentTypeDefinition.h"
#include "Files/File.h"
#include "Log/ELogLevel.h"
#include "Log/GlobalDispatcher.h"
#include "Utils/RandomAccessStreamDataView.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    const bool reassembly = argc >= 4 && std::string(argv[1]) == "--reassembly";
    const int rest = argc - (reassembly ? 1 : 0);
    if (rest != 3 && rest != 5) {
        std::cerr << "usage: kx_carve_list [--reassembly] IMAGE OUTPUT.tsv [UNIT ORIGIN]\n";
        return 2;
    }
    argv += reassembly ? 1 : 0;
    // Assembly failures on random data log errors (invalid markers): not for this listing,
    // unless KX_LOG_LEVEL asks for them.
    if (!std::getenv("KX_LOG_LEVEL"))
        Log::globalThreshold.store(Log::llError + 1);
    Files::File image{std::string(argv[1])};
    if (!image.open(false)) {
        std::cerr << "kx_carve_list: cannot open " << argv[1] << "\n";
        return 1;
    }
    Utils::RandomAccessStreamDataView view(&image);
    std::ofstream out(argv[2]);
    ContentRecognition::ContentAnalyzer analyzer;
    (void)analyzer.setDefragmentation(reassembly);
    if (rest == 5) {
        const ContentRecognition::AllocationGeometry grid{0, view.size(),
                                                          uint32_t(std::stoul(argv[3])),
                                                          std::stoull(argv[4])};
        if (analyzer.setDefragmentation(true) != ErrorCodes::resOK ||
            analyzer.setAllocationGeometry({grid}) != ErrorCodes::resOK) {
            std::cerr << "kx_carve_list: reassembly could not be switched on\n";
            return 1;
        }
    }
    ErrorCodes::EResult result = analyzer.startScan(&view, 0, view.blockCount(), 0, 1);
    ContentRecognition::FoundFile file;
    while (result == ErrorCodes::resOK && !analyzer.isFinished()) {
        result = analyzer.scanNextBlock();
        while (analyzer.takeFoundFile(file)) {
            out << int(file.fileTypeId) << "\t"
                << (file.contentType ? file.contentType->definition()->Name : "") << "\t";
            const char* separator = "";
            for (const Utils::Extent& e : file.extents) {
                out << separator << e.begin() << "-" << e.end();
                separator = ",";
            }
            out << "\t" << (file.verified ? 1 : 0) << "\n";
        }
    }
    (void)analyzer.stopScan();
    if (result != ErrorCodes::resOK) {
        std::cerr << "kx_carve_list: the scan ended with result " << int(result) << "\n";
        return 1;
    }
    return out ? 0 : 1;
}
