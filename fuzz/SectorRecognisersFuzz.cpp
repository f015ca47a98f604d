// Fuzz target for the sector recognisers of the file-system analysis: every recogniser sees
// every sector of the input, which also serves as the device it may read further sectors
// from (EBR chains, boot-sector backups, the rest of a FAT, directory continuations).
//
//   build-fuzz/fuzz/fuzz_SectorRecognisersFuzz -max_len=65536 corpus/

#include "FileSystems/AnalyzerExFATBootSector.h"
#include "FileSystems/AnalyzerExFATTable.h"
#include "FileSystems/AnalyzerFAT12Table.h"
#include "FileSystems/AnalyzerFAT16Table.h"
#include "FileSystems/AnalyzerFAT1XBootSector.h"
#include "FileSystems/AnalyzerFAT32BootSector.h"
#include "FileSystems/AnalyzerFAT32Table.h"
#include "FileSystems/AnalyzerFATDirectory.h"
#include "FileSystems/AnalyzerMBRPartitionScheme.h"
#include "FileSystems/CodePage437.h"
#include "FileSystems/FATDirectorySector.h"
#include "Log/ELogLevel.h"
#include "Log/GlobalDispatcher.h"
#include "Utils/DataView.h"

#include <cstring>
#include <sstream>
#include <vector>

namespace
{

/// The input, padded to whole sectors, as a device.
class InputView : public Utils::DataView
{
public:
    InputView(const uint8_t* data, size_t size) : FBytes(data, data + size)
    {
        FBytes.resize((size + 511) / 512 * 512, 0);
    }
    uint64_t absolutePosition(uint64_t offset) const override { return offset; }
    uint32_t blockSize() const override { return 512; }
    uint64_t blockCount() const override { return FBytes.size() / 512; }
    uint32_t segmentLength() const override { return 4096; }
    uint64_t segmentStart(uint64_t offset) const override { return offset / 4096 * 4096; }
    const uint8_t* getData(uint64_t offset, uint32_t length) override
    {
        if (offset > FBytes.size() || length > FBytes.size() - offset)
            return nullptr;
        // A copy per request: a recogniser that keeps a pointer across reads shows up.
        FScratch.assign(FBytes.begin() + offset, FBytes.begin() + offset + length);
        return FScratch.data();
    }

private:
    std::vector<uint8_t> FBytes;
    std::vector<uint8_t> FScratch;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Log::globalThreshold.store(Log::llError);
    InputView view(data, size);
    FileSystems::AnalyzerMBRPartitionScheme mbr;
    FileSystems::AnalyzerFAT1XBootSector fat1x;
    FileSystems::AnalyzerFAT32BootSector fat32;
    FileSystems::AnalyzerExFATBootSector exfat;
    FileSystems::AnalyzerFAT12Table fat12Table;
    FileSystems::AnalyzerFAT16Table fat16Table;
    FileSystems::AnalyzerFAT32Table fat32Table;
    FileSystems::AnalyzerExFATTable exfatTable;
    FileSystems::AnalyzerFATDirectory directory;
    FileSystems::Analyzer* analyzers[] = {&mbr,        &fat1x,      &fat32,      &exfat,    &fat12Table,
                                          &fat16Table, &fat32Table, &exfatTable, &directory};
    FileSystems::FATDirectorySectorInfo info;
    uint8_t sector[512];
    for (uint64_t s = 0; s < view.blockCount(); ++s) {
        std::memcpy(sector, view.getData(s * 512, 512), 512);
        for (auto* analyzer : analyzers)
            if (auto component = analyzer->analyze(sector, s, view)) {
                std::ostringstream text;
                component->print(text);
            }
        FileSystems::parseFATDirectorySector(info, sector, FileSystems::EFATDirParseMode::KnownDirectory);
        for (const auto& entry : info.FEntries)
            (void)FileSystems::shortNameToUTF8(entry.data());
    }
    return 0;
}
