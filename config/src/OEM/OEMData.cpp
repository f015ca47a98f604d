/*
 * Reads and writes a tree of groups that stands in the stream between two 7-byte tags.
 */
#include "OEM/OEMData.h"

#include "RecordIO.h"

namespace OEM
{
namespace
{
constexpr std::string_view kBlockBegin = "ZVOEMB0";
constexpr std::string_view kBlockEnd = "ZVOEME0";
}  // namespace

OEMData::OEMData() : FRoot(std::make_unique<Group>()) {}

OEMData::~OEMData() = default;

bool OEMData::read(Utils::SequentialInStream& stream)
{
    // The old tree goes first, and the new one is stored only after the closing bytes have
    // arrived, so a failed read leaves an empty root group and no partial tree.
    FRoot = std::make_unique<Group>();
    RecordIO::FieldReader fields(stream);
    if (!fields.fill(kBlockBegin.size()) || !fields.tag(kBlockBegin))
        return false;
    std::unique_ptr<Group> root = Group::readGroup(stream);
    // The closing bytes must be there; what they hold is not checked.
    if (!root || !fields.fill(kBlockEnd.size()))
        return false;
    FRoot = std::move(root);
    return true;
}

bool OEMData::write(Utils::SequentialOutStream& stream) const
{
    return RecordIO::writeTag(stream, kBlockBegin) && FRoot->write(stream) &&
           RecordIO::writeTag(stream, kBlockEnd);
}

}  // namespace OEM
