#pragma once
// The holder of the loaded OEM tree and the reader and writer of the OEM block: the bytes
// "ZVOEMB0", the root group record, and seven closing bytes (written as "ZVOEME0", not
// compared on reading). All numbers in the block are big-endian.

#include "OEM/Group.h"

#include <memory>

namespace Utils
{
class SequentialInStream;
class SequentialOutStream;
}  // namespace Utils

namespace OEM
{

class OEMData
{
public:
    /// Holds an empty root.
    OEMData();
    ~OEMData();
    OEMData(const OEMData&) = delete;
    OEMData& operator=(const OEMData&) = delete;

    /// Replaces the tree by the block read from the stream. Nothing after the closing bytes is
    /// read. On failure the holder holds an empty root; nothing is logged here.
    [[nodiscard]] bool read(Utils::SequentialInStream& stream);
    /// Writes the whole block; false at the first failed write (a partial block stays in the
    /// stream) or when the tree does not fit the format (see OEM::Group::write).
    [[nodiscard]] bool write(Utils::SequentialOutStream& stream) const;

    [[nodiscard]] Group& root() { return *FRoot; }
    [[nodiscard]] const Group& root() const { return *FRoot; }

private:
    std::unique_ptr<Group> FRoot;
};

}  // namespace OEM
