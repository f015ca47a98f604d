// The RealAudio and RealMedia parsers on headers and chunk lists built byte by byte.

#include "FileInf/FileTypeIdentification.h"
#include "FileInf/RAParser.h"
#include "FileInf/RMParser.h"

#include "AudioBytes.h"

#include <gtest/gtest.h>

// A named namespace: the test sources are compiled in batches.
namespace RealMediaParsersTests
{

using namespace FileInf;
using namespace KxTest;
using KxTest::operator+;  // not the one of another test source in the same batch
using KxTest::operator+=;

Bytes shortTexts(std::initializer_list<std::string> texts)
{
    Bytes out;
    for (const std::string& t : texts)
        out += Bytes{uint8_t(t.size())} + text(t);
    return out;
}

/// A version 3 header: header length H (from offset 8), data size D, then the three texts.
Bytes ra3(uint16_t headerLength, uint32_t dataSize, std::initializer_list<std::string> texts)
{
    Bytes header = text(".ra") + Bytes{0xFD} + be16(3) + be16(headerLength) + Bytes(10, 0) + be32(dataSize);
    header += shortTexts(texts);
    header.resize(std::max<size_t>(header.size(), 64), 0);
    return header;
}

/// A version 4 header with the version tag given at 8.
Bytes ra4(const std::string& tag, uint32_t dataSize)
{
    Bytes header = text(".ra") + Bytes{0xFD} + be16(4) + be16(0) + text(tag) + be32(dataSize);
    header.resize(48, 0);
    header += be16(22050) + Bytes(4, 0) + be16(1);                // rate at 48, channels at 54
    header += shortTexts({"Int4", "sipr"}) + Bytes(3, 0);         // interleaver, codec, 3 bytes
    header += shortTexts({"Title", "Author", "(C)"}) + Bytes{0};  // texts, comment length
    return header;
}

TEST(RAParser, Headers)
{
    const Parsed<RAParser> v3(ra3(40, 100000, {"Song", "", "Me"}), kAll);
    EXPECT_EQ(v3.FResult, ParseComplete);
    EXPECT_EQ(v3->FFileType, ftRA);
    EXPECT_EQ(v3->FFileSize, 100048u);
    EXPECT_EQ(v3->FTitle, "Song");
    EXPECT_EQ(v3->FAuthor, "");
    EXPECT_EQ(v3->FCopyright, "Me");

    const Parsed<RAParser> v4(ra4(".ra4", 5000), kAll);
    EXPECT_EQ(v4.FResult, ParseComplete);
    EXPECT_EQ(v4->FFileSize, 5040u);
    EXPECT_EQ(v4->FSampleRate, 22050u);
    EXPECT_EQ(v4->FChannels, 1u);
    EXPECT_EQ(v4->FTitle, "Title");
    EXPECT_EQ(v4->FAuthor, "Author");
    EXPECT_EQ(v4->FCopyright, "(C)");

    EXPECT_EQ(Parsed<RAParser>(ra4(".ra5", 5000), kAll).FResult, ParseFailed);
    // Texts cut short fail a detailed run only.
    Bytes cut = ra4(".ra4", 5000);
    cut.resize(cut.size() - 8);
    EXPECT_EQ(Parsed<RAParser>(cut, kAll).FResult, ParseFailed);
    EXPECT_EQ(Parsed<RAParser>(cut, ParseFileSize).FResult, ParseComplete);

    // The handler copies what is set.
    const Bytes file = ra4(".ra4", 5000);
    const auto info = getFileInformation(file.data(), file.size());
    EXPECT_EQ(info->getFileType(), ftRA);
    EXPECT_EQ(info->getAudioFrequency(), 22050u);
    EXPECT_EQ(info->getEstimatedFileSize(), 5040u);
    EXPECT_EQ(info->getAuthor(), "Author");
}

Bytes chunk(const std::string& id, const Bytes& body, uint32_t size = 0)
{
    return text(id) + be32(size ? size : uint32_t(10 + body.size())) + be16(0) + body;
}

Bytes fileHeader(uint32_t headers) { return chunk(".RMF", be32(0) + be32(headers)); }

Bytes properties(uint32_t bitRate, uint32_t milliseconds)
{
    Bytes body(40, 0);
    Utils::toBigEndian32(bitRate, body.data() + 4);
    Utils::toBigEndian32(milliseconds, body.data() + 20);
    return chunk("PROP", body);
}

Bytes mediaProperties(const std::string& mime, const Bytes& typeData)
{
    return chunk("MDPR", Bytes(30, 0) + shortTexts({"stream", mime}) + be32(uint32_t(typeData.size())) + typeData);
}

Bytes videoFormat(uint16_t width, uint16_t height, uint16_t depth)
{
    return be32(26) + text("VIDORV10") + be16(width) + be16(height) + be16(depth) + Bytes(8, 0);
}

/// An embedded RealAudio header of version 4 or 5 with rate and channels at their places.
Bytes audioFormat(uint16_t version, uint16_t rate, uint16_t channels)
{
    Bytes format = text(".ra") + Bytes{0xFD} + be16(version);
    format.resize(version == 4 ? 56 : 82, 0);
    Utils::toBigEndian16(rate, format.data() + (version == 4 ? 48 : 54));
    Utils::toBigEndian16(channels, format.data() + (version == 4 ? 54 : 60));
    return format;
}

Bytes content(const std::string& title, const std::string& author, const std::string& copyright)
{
    Bytes body;
    for (const std::string& t : {title, author, copyright})
        body += be16(uint16_t(t.size())) + text(t);
    return chunk("CONT", body + be16(0));
}

TEST(RMParser, Streams)
{
    const Bytes data = chunk("DATA", Bytes(500, 0x77));
    const Bytes file = fileHeader(5) + properties(96000, 12500) +
                       mediaProperties("audio/x-pn-realaudio", audioFormat(4, 22050, 1)) +
                       mediaProperties("video/x-pn-realvideo", videoFormat(320, 240, 12)) +
                       mediaProperties("audio/x-pn-realaudio", audioFormat(5, 44100, 2)) +
                       content("", "Alice", "2024") + data;
    const Parsed<RMParser> rm(file + Bytes(50, 0), kAll);
    EXPECT_EQ(rm.FResult, ParseComplete);
    EXPECT_EQ(rm->FFileType, ftRMV);
    EXPECT_EQ(rm->FFileSize, file.size());
    EXPECT_EQ(rm->FSampleRate, 44100u);
    EXPECT_EQ(rm->FChannels, 2u);
    EXPECT_EQ(rm->FWidth, 320u);
    EXPECT_EQ(rm->FHeight, 240u);
    EXPECT_EQ(rm->FBitDepth, 12u);
    EXPECT_EQ(rm->FAverageBitRate, 96000u);
    EXPECT_FLOAT_EQ(rm->FDuration, 12.5f);
    EXPECT_EQ(rm->FTitle, "");
    EXPECT_EQ(rm->FAuthor, "Alice");

    const Parsed<RMParser> audio(fileHeader(3) + mediaProperties("audio/x-pn-realaudio", audioFormat(4, 8000, 1)) + data,
                                 kAll);
    EXPECT_EQ(audio->FFileType, ftRMA);
}

TEST(RMParser, WalkLimits)
{
    const Bytes data = chunk("DATA", Bytes(90, 0));
    // Three announced headers, twenty chunks: the walk takes 13.
    const Parsed<RMParser> limited(fileHeader(3) + repeat(data, 20), kAll);
    EXPECT_EQ(limited->FFileSize, 18u + 13 * 100);

    // An unknown chunk ends the walk at its start; so does the end of the data.
    EXPECT_EQ(Parsed<RMParser>(fileHeader(3) + data + chunk("JUNK", Bytes(10, 0)) + data, kAll)->FFileSize, 118u);
    EXPECT_EQ(Parsed<RMParser>(fileHeader(3) + data, kAll)->FFileSize, 118u);

    // An index chunk of header size is followed by its records, or by the next index chunk.
    const Bytes index = text("INDX") + be32(20) + be16(0) + be32(3) + be16(0) + be32(0);
    EXPECT_EQ(Parsed<RMParser>(fileHeader(3) + index + Bytes(42, 0) + data, kAll)->FFileSize, 18u + 62 + 100);

    // A header chunk cut short fails the run.
    Bytes cut = fileHeader(3) + properties(1, 1);
    cut.resize(cut.size() - 5);
    EXPECT_EQ(Parsed<RMParser>(cut, kAll).FResult, ParseFailed);
}

// A chunk of size 0 with 2^32 - 1 announced headers: the walk ends at it at once.
TEST(RMParser, ChunkSmallerThanItsHeader)
{
    for (const uint32_t size : {0u, 9u})
    {
        const Bytes data = fileHeader(0xFFFFFFFF) + chunk("DATA", Bytes(20, 0)) + text("DATA") + be32(size) +
                           Bytes(64, 0);
        const Parsed<RMParser> rm(data, kAll);
        EXPECT_EQ(rm.FResult, ParseComplete) << size;
        EXPECT_EQ(rm->FFileSize, 18u + 30) << size;
    }
    EXPECT_EQ(Parsed<RMParser>(chunk(".RMF", Bytes(8, 0), 4), kAll).FResult, ParseFailed);
}

}  // namespace RealMediaParsersTests
