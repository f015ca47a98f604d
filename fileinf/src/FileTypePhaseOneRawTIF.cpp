/*
 * Reads the tag directory of a Phase One raw file itself, without the TIFF parser. The header
 * gives the byte order and the directory's position; the entries supply width, height and camera.
 * A name entry sets the model at once, while a numeric code is kept until the loop ends and looked
 * up only if no model was set.
 */
#include "FileInf/FileTypePhaseOneRawTIF.h"

#include "FileInf/EByteOrder.h"
#include "Utils/StringUtils.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace FileInf
{

constinit const FileTypeHandlerEntry FileTypePhaseOneRawTIF::Entry = {
    {{4, {'I', 'I', 'I', 'I'}}, {4, {'M', 'M', 'M', 'M'}}},
    &createHandler<FileTypePhaseOneRawTIF>,
};

namespace
{

// A larger count is refused before any entry is read, which bounds the loop to 512 entries, or
// 8192 bytes.
constexpr uint32_t kPhaseOneMaxEntries = 512;
constexpr uint32_t kPhaseOneEntrySize = 16;
// Bytes read of the camera-name record; its size field is not trusted beyond this.
constexpr uint32_t kMaxNameBytes = 256;

enum ETag : uint32_t
{
    tgCameraCode = 0x109,
    tgWidth = 0x10C,
    tgHeight = 0x10D,
    tgCameraName = 0x301,
};

struct CameraCode
{
    uint32_t FCode;
    const char* FModel;
};

// Backs identified only by their code.
constexpr CameraCode kCameraCodes[] = {
    {2060, "LightPhase"},
    {2682, "H10"},
    {4128, "H20"},
    {5488, "H25"},
};

}  // namespace

bool FileTypePhaseOneRawTIF::analyze()
{
    const uint8_t* head = getDataOrThrow(0, 12);
    // The 32-bit value at 4 reads "Raw" 00 as a number in the file's byte order.
    const bool littleEndian = head[0] == 'I';
    // Stored little-endian, the bytes run 00 'w' 'a' 'R', so the letters start at 5; big-endian
    // they start at 4. The zero byte is not compared.
    if (littleEndian ? std::memcmp(head + 5, "waR", 3) != 0 : std::memcmp(head + 4, "Raw", 3) != 0)
        return false;

    const EByteOrder order = littleEndian ? LSB : MSB;
    const uint32_t directory = readUInt32(order, head + 8);
    const uint32_t count = readUInt32(order, getDataOrThrow(directory, 4));
    if (count > kPhaseOneMaxEntries)
        return false;

    FInformation->setByteOrder(order);
    FInformation->setBitsPerPixel(24);
    FInformation->setFileType(ftPhaseOneRawTIF);

    // {tag, a field not read, size, value or data offset}
    uint32_t cameraCode = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        // Entries start 8 bytes into the directory. With the directory at 1000, entry 2 lies at
        // 1000 + 8 + 32 = 1040. The sum is 64-bit, so a large offset cannot wrap.
        const uint8_t* entry = getDataOrThrow(uint64_t{directory} + 8 + uint64_t{kPhaseOneEntrySize} * i, kPhaseOneEntrySize);
        const uint32_t tag = readUInt32(order, entry);
        const uint32_t size = readUInt32(order, entry + 8);
        const uint32_t value = readUInt32(order, entry + 12);
        switch (tag)
        {
        case tgCameraCode:
            cameraCode = value;
            break;
        case tgWidth:
            FInformation->setWidth(value);
            break;
        case tgHeight:
            FInformation->setHeight(value);
            break;
        case tgCameraName:
        {
            const uint32_t length = std::min(size, kMaxNameBytes);
            std::string name;
            // With a size of 0 the value is not used as a position and the name stays empty.
            if (length > 0)
                name = Utils::textFromBuffer(getDataOrThrow(value, length), 0, length);
            FInformation->setDeviceBrand("Phase One");
            FInformation->setDeviceModel(std::move(name));
            break;
        }
        default:
            break;
        }
    }

    if (FInformation->has(atDeviceModel))
        return true;
    // A code that is not in the table, or the initial 0, adds neither brand nor model.
    for (const CameraCode& known : kCameraCodes)
    {
        if (known.FCode == cameraCode)
        {
            FInformation->setDeviceBrand("Phase One");
            FInformation->setDeviceModel(known.FModel);
        }
    }
    return true;
}

}  // namespace FileInf
