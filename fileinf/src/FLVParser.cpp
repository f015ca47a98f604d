/*
 * Walks the tags of an FLV file to find its length, and on the way takes audio properties and the
 * onMetaData properties. doParse steps by each tag's size. For a metadata script tag the AMF
 * readers call one another, moving a shared position forward and flattening nested arrays into a
 * map of dotted keys and text values. applyMetadata then turns known keys into fields. The depth
 * and entry counters are members shared by those readers and are cleared before each metadata
 * read.
 */
#include "FileInf/FLVParser.h"

#include "Log/Log.h"
#include "Utils/ByteOrder.h"
#include "Utils/Saturate.h"

#include <cmath>
#include <cstdlib>
#include <optional>
#include <sstream>

namespace FileInf
{

namespace
{

constexpr uint32_t kTagHeaderLength = 11;
constexpr uint32_t kAudioSampleRates[4] = {5500, 11000, 22000, 44000};

// The whole text as a number; none when anything follows it or it is not finite.
std::optional<double> wholeNumber(const std::string& text)
{
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The end pointer still at the start means no number was found. The finite test matters
    // because strtod also accepts texts such as inf and nan.
    if (end == text.c_str() || *end != '\0' || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// A number bound for an unsigned 32-bit field: only when it fits.
std::optional<uint32_t> unsignedField(std::optional<double> value)
{
    // The negated comparison also rejects NaN. The bounds come before the cast because converting
    // an out-of-range double to an integer is undefined.
    if (!value || !(*value >= 0.0) || *value >= 4294967296.0)
        return std::nullopt;
    return static_cast<uint32_t>(*value);
}

// A number bound for a float field: only when it is finite as a float.
std::optional<float> floatField(std::optional<double> value)
{
    // A value such as 1e39 is finite as a double but not as a float.
    if (!value || !std::isfinite(static_cast<float>(*value)))
        return std::nullopt;
    return static_cast<float>(*value);
}

}  // namespace

FLVParser::FLVParser(Utils::DataView* view, uint64_t start, uint64_t end) : Parser(view, start, end) {}

FLVParser::~FLVParser() = default;

void FLVParser::reset()
{
    FWidth = FHeight = 0;
    FEncrypted = false;
    FAudioSampleRate = FAudioChannels = 0;
    FAudioDataRate = FVideoDataRate = 0;
    FDuration = FFrameRate = 0.0f;
    FCreationDate.clear();
    FAMFDepth = FAMFEntries = 0;
    FAMFLimitReached = false;
}

bool FLVParser::readAMFString(uint64_t& position, std::string& text)
{
    const uint16_t length = Utils::fromBigEndian16(getDataOrThrow(position, 2));
    if (length > kMaxAMFStringLength)
        return false;
    // An empty string reads nothing beyond its length, so it may stand at the very end of the
    // data. The position moves only once the whole string has been read.
    const uint8_t* bytes = length ? getDataOrThrow(position + 2, length) : nullptr;
    text.assign(reinterpret_cast<const char*>(bytes), length);
    position += 2 + uint64_t{length};
    return true;
}

bool FLVParser::readAMFProperty(uint64_t& position, const std::string& prefix, AMFMap& map)
{
    std::string name;
    if (!readAMFString(position, name))
        return false;
    // Joins nested names with dots: width inside onMetaData becomes onMetaData.width, while a
    // top-level name stands alone.
    return readAMFValue(position, prefix.empty() ? name : prefix + "." + name, map);
}

bool FLVParser::readAMFValue(uint64_t& position, const std::string& key, AMFMap& map)
{
    // Counts nested values and arrays too, which bounds the work for one metadata read as a whole.
    if (++FAMFEntries > kMaxAMFEntries)
    {
        FAMFLimitReached = true;
        return false;
    }
    const uint8_t type = getDataOrThrow(position, 1)[0];
    position += 1;
    switch (type)
    {
    case 0:
    {
        std::ostringstream text;
        // Default stream formatting keeps six significant digits, so 1234.5678 is stored as
        // 1234.57.
        text << Utils::fromBigEndianDouble(getDataOrThrow(position, 8));
        map[key] = text.str();
        position += 8;
        return true;
    }
    case 1:
        map[key] = getDataOrThrow(position, 1)[0] ? "true" : "false";
        position += 1;
        return true;
    case 2:
    {
        std::string text;
        if (!readAMFString(position, text))
            return false;
        map[key] = std::move(text);
        return true;
    }
    case 7:
        map[key] = std::to_string(Utils::fromBigEndian16(getDataOrThrow(position, 2)));
        position += 2;
        return true;
    case 8:
        return readAMFArray(position, key, map);
    default:
        // The length of an unsupported type is unknown, so reading cannot continue behind it.
        // Properties already in the map stay.
        return false;
    }
}

bool FLVParser::readAMFArray(uint64_t& position, const std::string& key, AMFMap& map)
{
    // Each nesting level is a recursion of the reader: bounded.
    if (FAMFDepth >= kMaxAMFDepth)
    {
        FAMFLimitReached = true;
        return false;
    }
    ++FAMFDepth;
    position += 4;  // the element count, which the end marker makes needless
    bool result = true;
    for (;;)
    {
        // Looks ahead without moving. An empty name followed by type 9 closes the array; other
        // bytes are the start of the next property.
        const uint8_t* marker = getDataOrThrow(position, 3);
        if (marker[0] == 0 && marker[1] == 0 && marker[2] == 9)
        {
            position += 3;
            break;
        }
        if (!readAMFProperty(position, key, map))
        {
            result = false;
            break;
        }
    }
    // A read that throws skips this step, which is why doParse sets the depth to 0 before it reads
    // metadata.
    --FAMFDepth;
    return result;
}

EParseResult FLVParser::doParse()
{
    uint64_t next = Utils::fromBigEndian32(getDataOrThrow(0, 9) + 5);
    uint32_t tags = 0;
    bool error = false;
    for (;;)
    {
        // A 4-byte field stands before each tag and after the last one. With a data offset of 9
        // the first tag is at 13; if it holds 100 bytes, it ends at 124 and the next tag starts at
        // 128.
        const uint64_t position = Utils::saturatingAdd(next, 4);
        // Set before the tag is checked, so bytes that are no tag end the file right here.
        FFileSize = position;
        const uint8_t* header = position == UINT64_MAX ? nullptr : getData(position, kTagHeaderLength);
        if (!header)
            break;
        const uint8_t flags = header[0];
        if (flags & 0xC0)
            break;
        const bool encrypted = (flags & 0x20) != 0;
        // The content of an encrypted tag is not read, but its size still moves the walk on.
        if (encrypted)
            FEncrypted = true;
        const uint32_t type = flags & 0x1F;
        const uint32_t dataSize = (uint32_t(header[1]) << 16) | (uint32_t(header[2]) << 8) | header[3];
        if (type != 8 && type != 9 && type != 18)
            break;
        try
        {
            if (type == 8 && !encrypted && wantDetails())
            {
                const uint8_t audio = getDataOrThrow(position + 11, 2)[0];
                // Bits 2 and 3 select the rate and bit 0 means stereo: 0xAF gives index 3, so
                // 44000, and two channels. The last audio tag sets the rate, while the channel
                // count can only rise.
                FAudioSampleRate = kAudioSampleRates[(audio >> 2) & 3];
                FAudioChannels = std::max<uint32_t>(FAudioChannels, (audio & 1) ? 2 : 1);
            }
            else if (type == 18 && !encrypted && wantDetails() && getDataOrThrow(position + 11, 1)[0] == 2)
            {
                uint64_t at = position + 12;
                std::string name;
                // A name that is too long marks the parse incomplete, but the walk goes on, as the
                // tag's size does not depend on its content.
                if (!readAMFString(at, name))
                    error = true;
                else if (name == "onMetaData")
                {
                    // The property read takes the name again, so every key starts with it.
                    AMFMap map;
                    at = position + 12;
                    FAMFDepth = FAMFEntries = 0;
                    FAMFLimitReached = false;
                    // The result is ignored on purpose of the partial map: properties read before
                    // an unsupported value are still applied, and of the failures returned here
                    // just a reached limit counts as an error.
                    readAMFProperty(at, "", map);
                    if (FAMFLimitReached)
                        error = true;
                    applyMetadata(map);
                }
            }
        }
        catch (const Utils::DataAccessError&)
        {
            // The tag that ran out of data is not counted, and the file size stays at its start.
            error = true;
            break;
        }
        next = position + kTagHeaderLength + dataSize;
        ++tags;
    }

    FFileType = ftFLV;
    // One matching tag may be chance, so two are needed before the data is accepted.
    if (tags < 2)
        return ParseFailed;
    return error ? ParseIncomplete : ParseComplete;
}

void FLVParser::applyMetadata(const AMFMap& map)
{
    for (const auto& [key, value] : map)
    {
        if (key == "onMetaData.width")
        {
            if (auto v = unsignedField(wholeNumber(value)))
                FWidth = *v;
        }
        else if (key == "onMetaData.height")
        {
            if (auto v = unsignedField(wholeNumber(value)))
                FHeight = *v;
        }
        else if (key == "onMetaData.audiodatarate" || key == "onMetaData.videodatarate")
        {
            // kbit/s in the metadata.
            const std::optional<double> rate = wholeNumber(value);
            // Scaled before the range check, so the product has to fit: 128 becomes 128000, and a
            // rate too large after scaling leaves the field alone.
            if (auto v = unsignedField(rate ? std::optional<double>(*rate * 1000) : std::nullopt))
                (key == "onMetaData.audiodatarate" ? FAudioDataRate : FVideoDataRate) = *v;
        }
        else if (key == "onMetaData.duration")
        {
            // Whatever follows the number is ignored here.
            if (auto v = floatField(std::strtod(value.c_str(), nullptr)))
                FDuration = *v;
        }
        else if (key == "onMetaData.framerate")
        {
            if (auto v = floatField(wholeNumber(value)))
                FFrameRate = *v;
        }
        else if (key == "onMetaData.creationdate")
        {
            FCreationDate = value;
        }
        else
        {
            KX_LOG_THIS(Log::llDebug) << "Unused property " << key << " = '" << value << "'";
        }
    }
}

}  // namespace FileInf
