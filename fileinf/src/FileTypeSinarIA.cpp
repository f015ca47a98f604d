/*
 * Walks the little-endian directory of a "PWAD" file and takes picture size and camera name from
 * its META block. A file without that block is still accepted, but gets only its type and byte
 * order.
 */
#include "FileInf/FileTypeSinarIA.h"

#include "Utils/ByteOrder.h"
#include "Utils/StringUtils.h"

#include <cstring>
#include <string>

namespace FileInf
{

constinit const FileTypeHandlerEntry FileTypeSinarIA::Entry = {
    {{4, {'P', 'W', 'A', 'D'}}},
    &createHandler<FileTypeSinarIA>,
};

namespace
{

constexpr uint32_t kSinarMaxEntries = 64;
constexpr uint32_t kHeadSize = 12;
constexpr uint32_t kSinarEntrySize = 16;
// Covers the fields read: the name at 20 to 83, the width at 84 and the height at 86.
constexpr uint32_t kMetaBlockSize = 96;
constexpr uint32_t kCameraNameOffset = 20;
constexpr uint32_t kCameraNameSize = 64;

}  // namespace

bool FileTypeSinarIA::analyze()
{
    const uint32_t count = Utils::fromLittleEndian32(getDataOrThrow(4, 4));
    if (count > kSinarMaxEntries)
        return false;

    for (uint32_t i = 0; i < count; ++i)
    {
        // {offset, length, 8-byte name}
        const uint8_t* entry = getDataOrThrow(kHeadSize + uint64_t{kSinarEntrySize} * i, kSinarEntrySize);
        // Only four of the eight name bytes are compared. The loop goes on after a match, so a
        // later META block overwrites the values of an earlier one.
        if (std::memcmp(entry + 8, "META", 4) != 0)
            continue;

        const uint8_t* meta = getDataOrThrow(Utils::fromLittleEndian32(entry), kMetaBlockSize);
        FInformation->setWidth(Utils::fromLittleEndian16(meta + 84));
        FInformation->setHeight(Utils::fromLittleEndian16(meta + 86));
        FInformation->setBitsPerPixel(24);

        const std::string name =
            Utils::textFromBuffer(meta, kCameraNameOffset, kCameraNameOffset + kCameraNameSize);
        // "Sinar Back 54" gives brand "Sinar" and model "Back 54"; a name without a blank becomes
        // the model alone.
        const std::string::size_type blank = name.find(' ');
        if (blank != std::string::npos)
        {
            FInformation->setDeviceBrand(name.substr(0, blank));
            FInformation->setDeviceModel(name.substr(blank + 1));
        }
        else
        {
            FInformation->setDeviceModel(name);
        }
    }

    FInformation->setFileType(ftIA);
    FInformation->setByteOrder(LSB);
    return true;
}

}  // namespace FileInf
