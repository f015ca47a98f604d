/*
 * Recognises a FAT12 table by handing the procedure shared with FAT16 the FAT12 tests and limits,
 * with ComponentFAT12Table as result type.
 */
#include "FileSystems/AnalyzerFAT12Table.h"

#include "Analyzers/FAT1XTableRecognition.h"
#include "FileSystems/ComponentFAT12Table.h"

namespace FileSystems
{

std::unique_ptr<Component> AnalyzerFAT12Table::analyze(const uint8_t* sector, uint64_t sectorIndex,
                                                       Utils::DataView& view)
{
    return Detail::analyzeFAT1X<ComponentFAT12Table>(Detail::FAT12Kind, sector, sectorIndex, view);
}

}  // namespace FileSystems
