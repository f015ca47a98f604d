#include "FileInf/UnixArchiveParser.h"

#include "Utils/StringUtils.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

namespace FileInf
{

namespace
{

constexpr uint32_t kArGlobalHeaderLength = 8;
constexpr uint32_t kArMemberHeaderLength = 60;

/// A trimmed header field as a signed number of the base: an optional sign and digits of the
/// base, nothing else; empty reads as 0. Nothing for any other text. Values beyond 2^31 - 1
/// count as 2^31 - 1 (and below -2^31 as -2^31).
std::optional<int64_t> arNumberField(const uint8_t* field, size_t length, int base)
{
    const std::string text = Utils::trim(std::string(reinterpret_cast<const char*>(field), length));
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size(); ++i)
    {
        const int digit = text[i] - '0';
        if (digit < 0 || digit >= base)
            return std::nullopt;
        value = std::min<int64_t>(value * base + digit, INT32_MAX + int64_t{1});
    }
    if (text.size() == 1 && (text[0] == '+' || text[0] == '-'))
        return std::nullopt;
    return negative ? std::max<int64_t>(-value, INT32_MIN) : std::min<int64_t>(value, INT32_MAX);
}

}  // namespace

UnixArchiveParser::UnixArchiveParser(Utils::DataView* view, uint64_t start, uint64_t end)
    : Parser(view, start, end)
{
}

UnixArchiveParser::~UnixArchiveParser() = default;

EParseResult UnixArchiveParser::doParse()
{
    if (std::memcmp(getDataOrThrow(0, kArGlobalHeaderLength), "!<arch>\n", kArGlobalHeaderLength) != 0)
        return ParseFailed;

    FFileType = ftAR;
    uint64_t position = kArGlobalHeaderLength;
    for (;;)
    {
        const uint8_t* member = getData(position, kArMemberHeaderLength);
        if (!member)
        {
            if (!endsWithin(position, kArMemberHeaderLength))
                return ParseFailed;
            break;  // the data ends after a whole member
        }
        if (member[58] != 0x60 || member[59] != '\n')
            break;
        if (Utils::trim(std::string(reinterpret_cast<const char*>(member), 16)) == "debian-binary")
            FFileType = ftDEB;

        // Modification time, owner, group, mode (octal) and size must all be numbers.
        static constexpr struct
        {
            uint32_t FOffset;
            uint32_t FLength;
            int FBase;
        } kFields[] = {{16, 12, 10}, {28, 6, 10}, {34, 6, 10}, {40, 8, 8}, {48, 10, 10}};
        std::optional<int64_t> values[std::size(kFields)];
        bool malformed = false;
        for (size_t i = 0; i < std::size(kFields); ++i)
        {
            values[i] = arNumberField(member + kFields[i].FOffset, kFields[i].FLength, kFields[i].FBase);
            malformed = malformed || !values[i];
        }
        const std::optional<int64_t> dataSize = values[std::size(kFields) - 1];
        if (malformed || *dataSize < 0)
            break;

        position += kArMemberHeaderLength + static_cast<uint64_t>(*dataSize) + (*dataSize & 1);
    }

    FFileSize = position;
    return position > kArGlobalHeaderLength ? ParseComplete : ParseFailed;
}

}  // namespace FileInf
