/*
 * Recognises a FAT16 table by handing the procedure shared with FAT12 the FAT16 tests and limits,
 * with ComponentFAT16Table as result type.
 */
#include "FileSystems/AnalyzerFAT16Table.h"

#include "Analyzers/FAT1XTableRecognition.h"
#include "FileSystems/ComponentFAT16Table.h"

namespace FileSystems
{

std::unique_ptr<Component> AnalyzerFAT16Table::analyze(const uint8_t* sector, uint64_t sectorIndex,
                                                       Utils::DataView& view)
{
    return Detail::analyzeFAT1X<ComponentFAT16Table>(Detail::FAT16Kind, sector, sectorIndex, view);
}

}  // namespace FileSystems
