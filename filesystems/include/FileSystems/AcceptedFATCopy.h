#pragma once
// The FAT copy a directory-tree scanner follows chains in: the copies are offered in
// ascending order as the scan passes them, and the first one that passes its check is kept.
// Later copies are then not read at all. Table is FATTable or ExFATTable; it need only be
// complete where offer() is called.

#include "FileSystems/FileSystemInfo.h"

#include <cstdint>
#include <memory>

namespace Utils
{
class DataView;
}

namespace FileSystems
{

template <class Table>
class AcceptedFATCopy
{
public:
    /// The accepted copy, or null while none passed.
    Table* table() const { return FTable.get(); }

    /// Reads and checks copy copyIndex through scanner, unless a copy was accepted already.
    void offer(Utils::DataView* scanner, const FileSystemInfo& info, uint32_t copyIndex)
    {
        if (FTable)
            return;
        auto candidate = std::make_unique<Table>(scanner, info, copyIndex);
        if (candidate->isValid())
            FTable = std::move(candidate);
    }

    void clear() { FTable.reset(); }

private:
    std::unique_ptr<Table> FTable;
};

}  // namespace FileSystems
