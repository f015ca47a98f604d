#include "FileInf/FileTypeMTS.h"

namespace FileInf
{

constinit const FileTypeHandlerEntry FileTypeMTS::Entry = {
    {},
    &createHandler<FileTypeMTS>,
};

namespace
{

constexpr uint8_t kSync = 0x47;
constexpr uint32_t kPacketLength = 188;
// Packet lengths tried: 188 and up to 19 bytes of extra data per packet (192 for a 4-byte
// time code in front).
constexpr uint32_t kExtraLengths = 20;
constexpr uint32_t kPacketsChecked = 200;

}  // namespace

bool FileTypeMTS::analyze()
{
    const auto byteAt = [this](uint64_t offset) { return getDataOrThrow(offset, 1)[0]; };
    uint64_t start;
    if (byteAt(0) == kSync)
        start = 0;
    else if (byteAt(4) == kSync)
        start = 4;
    else
        return false;

    uint32_t length = 0;
    for (uint32_t k = 0; k < kExtraLengths && !length; ++k)
        if (byteAt(start + kPacketLength + k) == kSync)
            length = kPacketLength + k;
    if (!length)
        return false;

    for (uint32_t j = 0; j < kPacketsChecked; ++j)
        if (byteAt(start + uint64_t{j} * length) != kSync)
            return false;
    FInformation->setFileType(ftMTS);
    return true;
}

}  // namespace FileInf
