/*
 * Walks an ASF file as a chain of objects, each led by a GUID and a 64-bit size, to find its
 * length, type and stream details. doParse steps from object to object and passes those of the
 * header, and what directly follows it, to readObject, which picks a reader by GUID and by what
 * was asked for. The readers fill the result fields and the two stream sets. Those sets decide the
 * file type at the end and tell readStreamBitrates which rates are audio and which video, so a
 * stream must be described before its bitrate record counts.
 */
#include "FileInf/ASFParser.h"

#include "Utils/ByteOrder.h"
#include "Utils/Saturate.h"
#include "Utils/UnicodeConversion.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace FileInf
{

namespace
{

using GuidBytes = std::array<uint8_t, 16>;

// Accepts decimal digits and letters of either case. Other characters are not detected and give a
// meaningless value, so the GUID texts have to be well formed.
constexpr uint8_t hexValue(char c)
{
    return uint8_t(c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c - 'a' + 10);
}

// The stored form of a GUID written as text: the first three groups little-endian, the
// last two as they stand.
constexpr GuidBytes guid(const char (&text)[37])
{
    GuidBytes bytes{};
    const auto byteAt = [&](int i) { return uint8_t(hexValue(text[i]) << 4 | hexValue(text[i + 1])); };
    // Where in the text the two digits of each stored byte begin; the hyphens at 8, 13, 18 and 23
    // are left out. The text 75B22630-668E-11CF-A6D9-... becomes 30 26 B2 75, 8E 66, CF 11, and
    // then A6 D9 and the rest in text order.
    constexpr int kTextPosition[16] = {6, 4, 2, 0, 11, 9, 16, 14, 19, 21, 24, 26, 28, 30, 32, 34};
    for (int i = 0; i < 16; ++i)
        bytes[i] = byteAt(kTextPosition[i]);
    return bytes;
}

constexpr GuidBytes kHeader = guid("75B22630-668E-11CF-A6D9-00AA0062CE6C");
constexpr GuidBytes kFileProperties = guid("8CABDCA1-A947-11CF-8EE4-00C00C205365");
constexpr GuidBytes kStreamProperties = guid("B7DC0791-A9B7-11CF-8EE6-00C00C205365");
constexpr GuidBytes kContentDescription = guid("75B22633-668E-11CF-A6D9-00AA0062CE6C");
constexpr GuidBytes kStreamBitrateProperties = guid("7BF875CE-468D-11D1-8D82-006097C9A2B2");
constexpr GuidBytes kVideoMedia = guid("BC19EFC0-5B4D-11CF-A8FD-00805F5C442B");
constexpr GuidBytes kAudioMedia = guid("F8699E40-5B4D-11CF-A8FD-00805F5C442B");
// Proves the byte swapping at compile time, with samples from the swapped groups and from the part
// that keeps its order.
static_assert(kHeader[0] == 0x30 && kHeader[3] == 0x75 && kHeader[4] == 0x8E && kHeader[6] == 0xCF &&
              kHeader[8] == 0xA6 && kHeader[15] == 0x6C);

// The objects the walk accepts: the header object's GUID and those of the ASF format's
// objects and stream types, in its order (the header GUID occurs among them again).
constexpr GuidBytes kKnownGuids[] = {
    kHeader,
    guid("75B22636-668E-11CF-A6D9-00AA0062CE6C"), guid("33000890-E5B1-11CF-89F4-00A0C90349CB"),
    guid("D6E229D3-35DA-11D1-9034-00A0C90349BE"), guid("FEB103F8-12AD-4C64-840F-2A1D2F7AD48C"),
    guid("3CB73FD0-0C4A-4803-953D-EDF7B6228F0C"), guid("8CABDCA1-A947-11CF-8EE4-00C00C205365"),
    guid("B7DC0791-A9B7-11CF-8EE6-00C00C205365"), guid("5FBF03B5-A92E-11CF-8EE3-00C00C205365"),
    guid("86D15240-311D-11D0-A3A4-00A0C90348F6"), guid("1EFB1A30-0B62-11D0-A39B-00A0C90348F6"),
    guid("F487CD01-A951-11CF-8EE6-00C00C205365"), guid("D6E229DC-35DA-11D1-9034-00A0C90349BE"),
    guid("75B22635-668E-11CF-A6D9-00AA0062CE6C"), guid("75B22633-668E-11CF-A6D9-00AA0062CE6C"),
    guid("D2D0A440-E307-11D2-97F0-00A0C95EA850"), guid("2211B3FA-BD23-11D2-B4B7-00A0C955FC6E"),
    guid("7BF875CE-468D-11D1-8D82-006097C9A2B2"), guid("2211B3FB-BD23-11D2-B4B7-00A0C955FC6E"),
    guid("298AE614-2622-4C17-B935-DAE07EE9289C"), guid("2211B3FC-BD23-11D2-B4B7-00A0C955FC6E"),
    guid("1806D474-CADF-4509-A4BA-9AABCB96AAE8"), guid("14E6A5CB-C672-4332-8399-A96952065B5A"),
    guid("A08649CF-4775-4670-8A16-6E35357566CD"), guid("D1465A40-5A79-4338-B71B-E36B8FD6C249"),
    guid("D4FED15B-88D3-454F-81F0-ED5C45999E24"), guid("A69609E6-517B-11D2-B6AF-00C04FD908E9"),
    guid("7C4346A9-EFE0-4BFC-B229-393EDE415C85"), guid("C5F8CBEA-5BAF-4877-8467-AA8C44FA4CCA"),
    guid("44231C94-9498-49D1-A141-1D134E457054"), guid("D6E229DF-35DA-11D1-9034-00A0C90349BE"),
    guid("6B203BAD-3F11-48E4-ACA8-D7613DE2CFA7"), guid("F55E496D-9797-4B5D-8C8B-604DFE9BFB24"),
    guid("75B22630-668E-11CF-A6D9-00AA0062CE6C"), guid("43058533-6981-49E6-9B74-AD12CB86D58C"),
    guid("F8699E40-5B4D-11CF-A8FD-00805F5C442B"), guid("BC19EFC0-5B4D-11CF-A8FD-00805F5C442B"),
    guid("59DACFC0-59E6-11D0-A3AC-00A0C90348F6"), guid("B61BE100-5B4E-11CF-A8FD-00805F5C442B"),
    guid("35907DE0-E415-11CF-A917-00805F5C442B"), guid("91BD222C-F21C-497A-8B6D-5AA86BFC0185"),
    guid("3AFB65E2-47EF-40F2-AC2C-70A90D71D343"), guid("776257D4-C627-41CB-8F81-7AC7FF1C40CC"),
    guid("DA1E6B13-8359-4050-B398-388E965BF00C"), guid("20FB5700-5B55-11CF-A8FD-00805F5C442B"),
    guid("BFC3CD50-618F-11CF-8BB2-00AA00B4E220"), guid("ABD3D211-A9BA-11CF-8EE6-00C00C205365"),
    guid("7A079BB6-DAA4-4E12-A5CA-91D38DC11A8D"), guid("86D15241-311D-11D0-A3A4-00A0C90348F6"),
    guid("4B1ACBE3-100B-11D0-A39B-00A0C90348F6"), guid("4CFEDB20-75F6-11CF-9C0F-00A0C90349CB"),
    guid("D6E22A00-35DA-11D1-9034-00A0C90349BE"), guid("D6E22A01-35DA-11D1-9034-00A0C90349BE"),
    guid("D6E22A02-35DA-11D1-9034-00A0C90349BE"), guid("AF6060AA-5197-11D2-B6AF-00C04FD908E9"),
    guid("AF6060AB-5197-11D2-B6AF-00C04FD908E9"), guid("399595EC-8667-4E2D-8FDB-98814CE76C1E"),
    guid("E165EC0E-19ED-45D7-B4A7-25CBD1E28E9B"), guid("D590DC20-07BC-436C-9CF7-F3BBFBF1A4DC"),
    guid("1B1EE554-F9EA-4BC8-821A-376B74E4C4B8"), guid("C6BD9450-867F-4907-83A3-C77921B733AD"),
    guid("6698B84E-0AFA-4330-AEB2-1C0A98D7A44D"),
};
// Stops the build when an entry is dropped or added without changing the count. A GUID missing
// from the table would end the walk at the object that carries it.
static_assert(std::size(kKnownGuids) == 62);

// Every object starts with its GUID and its 64-bit size, header included.
constexpr uint64_t kObjectHeaderLength = 24;

// Needs 16 readable bytes at guidBytes; the callers read at least a whole object header first or
// pass a 16-byte copy.
bool is(const uint8_t* guidBytes, const GuidBytes& expected)
{
    return std::memcmp(guidBytes, expected.data(), 16) == 0;
}

}  // namespace

// The range is fixed to start at 0 and has no upper limit of its own, because the walk over the
// object sizes finds the end.
ASFParser::ASFParser(Utils::DataView* view) : Parser(view, 0, ~uint64_t(0)) {}

ASFParser::~ASFParser() = default;

bool ASFParser::isKnownGuid(const uint8_t* guidBytes)
{
    // This is also how the walk notices a wrong size: a step to the wrong place lands on 16 bytes
    // that match no entry, and the walk stops there.
    return std::any_of(std::begin(kKnownGuids), std::end(kKnownGuids),
                       [&](const GuidBytes& known) { return is(guidBytes, known); });
}

void ASFParser::reset()
{
    // The sets have to be empty before a parse, since a stream left from an earlier one would
    // change the file type. The picture fields have to be 0 because they are collected as maxima.
    FVideoStreams.clear();
    FAudioStreams.clear();
    FMaxBitRate = 0;
    FDuration = 0.0f;
    FCreationTime = Utils::Time{};
    FEncrypted = false;
    FAudioBitRate = FVideoBitRate = 0;
    FWidth = FHeight = FBitsPerPixel = 0;
    FHorizontalPixelsPerMeter = FVerticalPixelsPerMeter = 0;
    FAudioChannels = 0;
}

EParseResult ASFParser::doParse()
{
    const uint8_t* header = getData(0, 30);
    if (!header || !isKnownGuid(header))
        return ParseFailed;
    // The header's size counts from offset 0, so adding 30 carries the limit past the header's
    // real end and lets the loop take the object behind it too. With a size of 5000 the limit is
    // 5030: the children end at 5000, which is still below it, so the object at 5000 is read as
    // well.
    const uint64_t headerEnd = Utils::saturatingAdd(Utils::fromLittleEndian64(header + 16), 30);

    // The header's objects, and the object after the header (normally the data object).
    bool incomplete = false;
    uint64_t position = 30;
    while (position < headerEnd)
    {
        const uint8_t* object = getData(position, kObjectHeaderLength);
        if (!object || !isKnownGuid(object))
        {
            incomplete = true;
            break;
        }
        uint8_t guidBytes[16];
        // A copy, so that the GUID handed to readObject does not depend on the view's pointer
        // staying valid during further reads.
        std::memcpy(guidBytes, object, 16);
        const uint64_t size = Utils::fromLittleEndian64(object + 16);
        // A sum that would overflow comes back as UINT64_MAX, which the test below treats as a bad
        // size.
        const uint64_t end = Utils::saturatingAdd(position, size);
        // An object smaller than its header (0 included) would not move the walk on.
        if (size < kObjectHeaderLength || end == UINT64_MAX || !readObject(guidBytes, position))
        {
            incomplete = true;
            break;
        }
        // Moves on only after the object was accepted, so a bad one leaves the size at the end of
        // the last good object.
        FFileSize = position = end;
    }

    // Objects behind the data, such as indexes, add to the length but are not read for details.
    // Here an unknown GUID or a bad size simply marks the end of the file and does not make the
    // parse incomplete. After an incomplete header walk the position is not reliable enough to go
    // on from.
    if (wantFileSize() && !incomplete)
    {
        for (;;)
        {
            const uint8_t* object = getData(position, kObjectHeaderLength);
            if (!object || !isKnownGuid(object))
                break;
            const uint64_t size = Utils::fromLittleEndian64(object + 16);
            const uint64_t end = Utils::saturatingAdd(position, size);
            if (size < kObjectHeaderLength || end == UINT64_MAX)
                break;
            FFileSize = position = end;
        }
    }

    // Video decides over audio: a file with both kinds of stream is WMV, one with audio alone is
    // WMA, and one with neither stays plain ASF.
    if (wantFileType())
        FFileType = !FVideoStreams.empty() ? ftWMV : !FAudioStreams.empty() ? ftWMA : ftASF;
    return incomplete ? ParseIncomplete : ParseComplete;
}

bool ASFParser::readObject(const uint8_t* guidBytes, uint64_t position)
{
    try
    {
        // Stream properties are read for the file type alone too, because they fill the stream
        // sets. An object without a matching branch counts as read and is just stepped over.
        if (wantDetails() && is(guidBytes, kFileProperties))
            readFileProperties(position);
        else if ((wantDetails() || wantFileType()) && is(guidBytes, kStreamProperties))
            readStreamProperties(position);
        else if (wantDetails() && is(guidBytes, kContentDescription))
            readContentDescription(position);
        else if (wantDetails() && is(guidBytes, kStreamBitrateProperties))
            readStreamBitrates(position);
        return true;
    }
    catch (const Utils::DataAccessError&)
    {
        // Fields set before the failing read keep their values; the caller stops the walk and
        // reports an incomplete parse.
        return false;
    }
}

void ASFParser::readFileProperties(uint64_t position)
{
    const uint8_t* object = getDataOrThrow(position, 104);
    FCreationTime = Utils::Time::fromFileTime(Utils::fromLittleEndian64(object + 48));
    FMaxBitRate = Utils::fromLittleEndian32(object + 100);
    // The play duration (100-ns units) includes the preroll (milliseconds) that players wait
    // before the first sample: without it, the length of the content. Kept to tenths of a
    // second.
    const uint64_t play = Utils::fromLittleEndian64(object + 64);
    const uint64_t preroll = Utils::fromLittleEndian64(object + 80);
    // Subtracts the preroll only when it is shorter than the play time, so the unsigned difference
    // cannot wrap. A play time of 1234567890 with a preroll of 3000 ms leaves 1204567890; the
    // division by 1000000 gives 1204 tenths, so 120.4 seconds.
    const uint64_t content = preroll < play / 10000 ? play - preroll * 10000 : play;
    FDuration = static_cast<float>(content / 1000000) / 10.0f;
}

void ASFParser::readStreamProperties(uint64_t position)
{
    const uint8_t* object = getDataOrThrow(position, 78);
    GuidBytes type;
    std::memcpy(type.data(), object + 24, 16);
    // The low seven bits are the stream number and the top bit marks encrypted content: 0x8002 is
    // encrypted stream 2.
    const uint16_t flags = Utils::fromLittleEndian16(object + 72);
    if (wantDetails() && (flags & 0x8000))
        FEncrypted = true;
    const uint32_t stream = flags & 0x7F;
    if (type == kVideoMedia)
    {
        // Recorded before the early return, as a parse for the file type alone needs the set but
        // none of the picture details.
        FVideoStreams.insert(stream);
        if (!wantDetails())
            return;
        // The bitmap header inside the type-specific data.
        const uint8_t* video = getDataOrThrow(position + 78, 51);
        // Each field keeps its own maximum over all video streams, so width and height may come
        // from different ones: 640x360 and 480x480 give 640x480.
        FWidth = std::max(FWidth, Utils::fromLittleEndian32(video + 15));
        FHeight = std::max(FHeight, Utils::fromLittleEndian32(video + 19));
        FBitsPerPixel = std::max<uint32_t>(FBitsPerPixel, Utils::fromLittleEndian16(video + 25));
        FHorizontalPixelsPerMeter = std::max(FHorizontalPixelsPerMeter, Utils::fromLittleEndian32(video + 35));
        FVerticalPixelsPerMeter = std::max(FVerticalPixelsPerMeter, Utils::fromLittleEndian32(video + 39));
    }
    else if (type == kAudioMedia)
    {
        FAudioStreams.insert(stream);
        if (!wantDetails())
            return;
        // The wave format inside the type-specific data.
        const uint8_t* audio = getDataOrThrow(position + 78, 18);
        // The wave format holds bytes per second: 16000 becomes 128000 bit/s. The product is
        // formed in 64 bits and capped, since a large rate times 8 does not fit in 32. With
        // several audio streams the last one read sets rate and channels.
        FAudioBitRate = Utils::saturate32(uint64_t{Utils::fromLittleEndian32(audio + 8)} * 8);
        FAudioChannels = Utils::fromLittleEndian16(audio + 2);
    }
}

void ASFParser::readContentDescription(uint64_t position)
{
    const uint8_t* object = getDataOrThrow(position, 34);
    uint16_t lengths[4];
    // The four lengths are in bytes and stand in the order of the texts below. The texts follow
    // one another from offset 34.
    for (int i = 0; i < 4; ++i)
        lengths[i] = Utils::fromLittleEndian16(object + 24 + 2 * i);
    std::string* const texts[4] = {&FTitle, &FAuthor, &FCopyright, &FDescription};
    uint64_t at = position + 34;
    for (int i = 0; i < 4; ++i)
    {
        const uint16_t length = lengths[i];
        if (length != 0)
        {
            const uint8_t* bytes = getDataOrThrow(at, length);
            std::u16string units;
            // Takes whole UTF-16 units, so an odd last byte is ignored, and ends at the first zero
            // unit.
            for (uint32_t u = 0; u + 1 < length; u += 2)
            {
                const char16_t unit = Utils::fromLittleEndian16(bytes + u);
                if (unit == 0)
                    break;
                units.push_back(unit);
            }
            *texts[i] = Utils::utf16ToUTF8(units);
        }
        // Advances by the stored length even when a zero unit ended the text early; otherwise the
        // next text would be read from the wrong place.
        at += length;
    }
}

void ASFParser::readStreamBitrates(uint64_t position)
{
    // Each record is 6 bytes, a 16-bit field with the stream number in its low seven bits and a
    // 32-bit rate. Even 65535 records come to 393210 bytes, which fits the 32-bit length.
    const uint16_t count = Utils::fromLittleEndian16(getDataOrThrow(position, 26) + 24);
    const uint8_t* records = getDataOrThrow(position + 26, uint32_t{6} * count);
    uint32_t audio = 0, video = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t stream = Utils::fromLittleEndian16(records + 6 * i) & 0x7F;
        const uint32_t rate = Utils::fromLittleEndian32(records + 6 * i + 2);
        // A stream found in neither set is ignored, which includes one whose properties come later
        // in the header.
        if (FVideoStreams.count(stream))
            video = std::max(video, rate);
        else if (FAudioStreams.count(stream))
            audio = std::max(audio, rate);
    }
    // A rate of 0 means no record matched or none gave a rate; the value taken from the wave
    // format then stays.
    if (audio)
        FAudioBitRate = audio;
    if (video)
        FVideoBitRate = video;
}

}  // namespace FileInf
