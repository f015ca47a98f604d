// Fuzz target for the sector recognisers of the file-system analysis: every recogniser sees
// every sector of the input, which also serves as the device it may read further sectors
// from (EBR chains, boot-sector backups, the rest of a FAT, directory continuations).
//
//   build-fuzz/fuzz/fuzz_SectorRecognisersFuzz -max_len=65536 corpus/

#include "BlockInputView.h"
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

#include <cstring>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Log::globalThreshold.store(Log::llError);
    KxFuzz::BlockInputView view(data, size, KxFuzz::BlockInputView::PadWithZeros);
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
