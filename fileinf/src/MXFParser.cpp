#include "FileInf/MXFParser.h"

#include "Log/Log.h"
#include "Utils/ByteOrder.h"
#include "Utils/Saturate.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace FileInf
{

namespace
{

// The first four bytes of every SMPTE universal label.
constexpr uint8_t kLabelPrefix[4] = {0x06, 0x0E, 0x2B, 0x34};
constexpr uint32_t kKeyLength = 16;

std::string keyText(const uint8_t* key)
{
    char text[16 * 3 + 3];
    char* p = text;
    *p++ = '{';
    for (int i = 0; i < 16; ++i)
        p += std::snprintf(p, 4, i ? ",%02X" : "%02X", key[i]);
    *p++ = '}';
    *p = '\0';
    return text;
}

}  // namespace

MXFParser::MXFParser(Utils::DataView* view, uint64_t start, uint64_t end) : Parser(view, start, end) {}

MXFParser::~MXFParser() = default;

void MXFParser::reset() {}

uint64_t MXFParser::walkStart(uint64_t footer)
{
    if (footer == 0)
        return 0;
    // A footer offset beyond the data (a cut file) searches back from the data's end.
    footer = std::min(footer, size());
    const uint8_t* key = getData(footer, kKeyLength);
    if (key && std::memcmp(key, kLabelPrefix, 4) == 0)
        return 0;
    const uint64_t lowest = footer > kMaxBackwardSearch ? footer - kMaxBackwardSearch : 0;
    for (uint64_t end = footer; end > kSearchWindow && end - kSearchWindow >= lowest; end -= kSearchWindow)
    {
        const uint64_t found = scanFor(kLabelPrefix, 4, end - kSearchWindow, end);
        if (found != NotFound)
            return found;
    }
    return 0;
}

EParseResult MXFParser::doParse()
{
    // The header partition pack's 64-bit footer partition offset.
    const uint64_t footer = Utils::fromBigEndian64(getDataOrThrow(44, 8));
    uint64_t position = walkStart(footer);

    for (;;)
    {
        const uint8_t* header = getData(position, kKeyLength + 1);
        if (!header || std::memcmp(header, kLabelPrefix, 4) != 0)
            break;
        uint8_t key[kKeyLength];
        std::memcpy(key, header, kKeyLength);
        // BER: a length below 0x80 as it stands, else 0x80 + n followed by n length bytes.
        const uint8_t lengthByte = header[kKeyLength];
        const bool longForm = (lengthByte & 0x80) != 0;
        const uint32_t lengthBytes = longForm ? lengthByte & 0x7F : 0;
        if (lengthBytes > 8)
            break;
        uint64_t length = lengthByte;
        if (longForm)
        {
            const uint8_t* bytes = lengthBytes ? getData(position + kKeyLength + 1, lengthBytes) : nullptr;
            if (lengthBytes && !bytes)
                break;
            length = 0;
            for (uint32_t i = 0; i < lengthBytes; ++i)
                length = (length << 8) | bytes[i];
        }
        // A length that carries the position past 2^64 ends the walk before the packet.
        const uint64_t next = Utils::saturatingAdd(position + kKeyLength + 1 + lengthBytes, length);
        if (next == UINT64_MAX)
            break;
        if (longForm)
        {
            KX_LOG_THIS(Log::llDebug) << "Chunk at " << std::hex << position << " size " << length << " Tag "
                                      << keyText(key);
        }
        else
        {
            KX_LOG_THIS(Log::llDebug) << "Chunk at " << std::hex << position << " size " << length;
        }
        position = next;
    }

    FFileSize = position;
    FFileType = ftMXF;
    return ParseComplete;
}

}  // namespace FileInf
