/*
 * Checks the attribute record that is filled through setters and read back as typed values or as
 * text. Presence is kept apart from value: has() tells whether an attribute is there, and an
 * absent one reads as empty text. Resolution, device name and category are never set here; the
 * record derives them from width and height, brand and model, and file type. Other tests cover
 * ids, names and numbers outside the enumeration.
 */
#include "FileInf/FileInformation.h"

#include "Log/ObjectDescriber.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{

using namespace FileInf;

TEST(FileInformation, NewRecordIsUnknownWithEverythingElseAbsentAndZero)
{
    const FileInformation info;
    for (int id = 0; id < kAttributeCount; ++id)
    {
        const auto attribute = static_cast<EAttribute>(id);
        SCOPED_TRACE(getAttributeName(attribute));
        // File type and category count as present from the start, with Unknown and Other as their
        // texts.
        const bool expected = attribute == atFileType || attribute == atCategory;
        EXPECT_EQ(info.has(attribute), expected);
        if (!expected)
        {
            EXPECT_EQ(info.getAttributeText(attribute), "");
        }
    }
    EXPECT_EQ(info.getAttributeText(atFileType), "Unknown");
    EXPECT_EQ(info.getAttributeText(atCategory), "Other");
    // No value is left uninitialised, so a getter never shows garbage.
    EXPECT_EQ(info.getFileSize(), 0u);
    EXPECT_EQ(info.getWidth(), 0u);
    EXPECT_EQ(info.getTrackNumber(), 0);
    EXPECT_EQ(info.getFNumber(), 0.0f);
    EXPECT_EQ(info.getExposureTime(), (Rational{0, 0}));
    EXPECT_EQ(info.getByteOrder(), UnknownByteOrder);
    EXPECT_FALSE(info.getEncrypted());
}

TEST(FileInformation, ClearForgetsEverythingAHandlerStored)
{
    FileInformation info;
    info.setFileType(ftCR2);
    info.setDeviceModel("EOS 5D");
    info.setWidth(4000);
    info.setHeight(3000);
    info.setFileSize(123);
    info.clear();
    EXPECT_EQ(info.getFileType(), ftUnknown);
    EXPECT_TRUE(info.has(atFileType));
    EXPECT_TRUE(info.has(atCategory));
    // Device name and resolution were never set directly, so they must vanish with the model,
    // width and height they come from.
    for (EAttribute a : {atDeviceModel, atDeviceName, atWidth, atHeight, atResolution, atFileSize})
        EXPECT_FALSE(info.has(a)) << getAttributeName(a);
    EXPECT_EQ(info.getDeviceModel(), "");
    EXPECT_EQ(info.getWidth(), 0u);
}

TEST(FileInformation, FileTypeGivesCategory)
{
    FileInformation info;
    info.setFileType(ftMP3);
    EXPECT_EQ(info.getCategory(), fcAudio);
    EXPECT_EQ(info.getAttributeText(atFileType), "MP3");
    EXPECT_EQ(info.getAttributeText(atCategory), "Audio");
}

// Either dimension may come first; one alone leaves the resolution absent. The text puts the width
// first whatever the order of the calls, so height 2 followed by width 3 reads 3x2.
TEST(FileInformation, ResolutionNeedsWidthAndHeight)
{
    FileInformation info;
    info.setWidth(1920);
    EXPECT_FALSE(info.has(atResolution));
    EXPECT_EQ(info.getAttributeText(atResolution), "");
    info.setHeight(1080);
    EXPECT_TRUE(info.has(atResolution));
    EXPECT_EQ(info.getAttributeText(atResolution), "1920x1080");

    FileInformation heightFirst;
    heightFirst.setHeight(2);
    EXPECT_FALSE(heightFirst.has(atResolution));
    heightFirst.setWidth(3);
    EXPECT_EQ(heightFirst.getAttributeText(atResolution), "3x2");
}

TEST(FileInformation, DeviceName)
{
    struct Case
    {
        const char* FBrand;  // nullptr: not set
        const char* FModel;
        const char* FExpected;
    };
    // The expected names fit one rule: brand and model are joined by a space unless the brand's
    // first word already occurs in the model. NIKON CORPORATION with NIKON D70 stays NIKON D70,
    // while Phase One does not occur in IQ180 and goes in front whole.
    const Case cases[] = {
        {"Canon", "EOS 5D", "Canon EOS 5D"},
        {"NIKON CORPORATION", "NIKON D70", "NIKON D70"},
        {"Canon", "Canon EOS 400D DIGITAL", "Canon EOS 400D DIGITAL"},
        {"KODAK", "DCS Pro 14N", "KODAK DCS Pro 14N"},
        {"Phase One", "IQ180", "Phase One IQ180"},
        {"OLYMPUS IMAGING CORP.", "E-M5olympus", "E-M5olympus"},  // anywhere, any case
        {"\xC3\x86ON Optics", "\xC3\xA6on Z1", "\xC3\xA6on Z1"},     // beyond ASCII: "\u00C6ON", "\u00E6on"
        {nullptr, "D70", "D70"},
        {"NIKON", nullptr, "NIKON"},
        {nullptr, nullptr, ""},
    };
    for (const Case& c : cases)
    {
        FileInformation info;
        if (c.FBrand)
            info.setDeviceBrand(c.FBrand);
        if (c.FModel)
            info.setDeviceModel(c.FModel);
        EXPECT_EQ(info.getDeviceName(), c.FExpected);
        EXPECT_EQ(info.has(atDeviceName), c.FBrand || c.FModel);
        EXPECT_EQ(info.getAttributeText(atDeviceName), c.FExpected);
    }
}

TEST(FileInformation, AttributeTexts)
{
    FileInformation info;
    // 5000000000 exceeds the 32-bit maximum of 4294967295, and the estimate below is the largest
    // 64-bit value, so narrowing on the way to text would show.
    info.setFileSize(5000000000ull);
    info.setEstimatedFileSize(18446744073709551615ull);
    info.setEncrypted(false);
    info.setTrackNumber(-3);
    info.setExposureTime(1, 250);
    info.setFNumber(2.8f);
    info.setDuration(0.04f);
    info.setVideoFramesPerSecond(29.97f);
    info.setISOSpeedRatings(4294967295u);
    info.setMisc1("Misc text");
    info.setByteOrder(MSB);
    // Duration has one decimal, so 0.04 becomes 0.0, while 29.97 keeps both digits. Misc2 was
    // never set and the last ids name no attribute; both give empty text.
    const std::pair<EAttribute, const char*> cases[] = {
        {atFileSize, "5000000000"},       {atEstimatedFileSize, "18446744073709551615"},
        {atEncrypted, "false"},           {atTrackNumber, "-3"},
        {atExposureTime, "1/250"},        {atFNumber, "2.8"},
        {atDuration, "0.0"},              {atVideoFramesPerSecond, "29.97"},
        {atISOSpeedRatings, "4294967295"}, {atMisc1, "Misc text"},
        {atByteOrder, "MSB"},             {atMisc2, ""},
        {atNoAttribute, ""},              {static_cast<EAttribute>(-1), ""},
        {static_cast<EAttribute>(63), ""}, {static_cast<EAttribute>(1000), ""},
    };
    for (const auto& [attribute, text] : cases)
        EXPECT_EQ(info.getAttributeText(attribute), text) << getAttributeName(attribute);

    info.setEncrypted(true);
    EXPECT_EQ(info.getAttributeText(atEncrypted), "true");
    // The float nearest to 3.4e38 lies just below it, hence 3399 and not 3400 as the first digits.
    info.setFNumber(3.4e38f);  // wider than a small buffer in "%f" notation
    EXPECT_EQ(info.getAttributeText(atFNumber).substr(0, 4), "3399");
}

TEST(FileInformation, ByteOrderTexts)
{
    // Numbers outside the enumeration read as Undefined, which is distinct from Unknown, the text
    // for 0. The record, the print function and the log description must agree.
    const std::pair<int, const char*> cases[] = {
        {0, "Unknown"}, {1, "LSB"}, {2, "MSB"}, {5, "Undefined"}, {-1, "Undefined"}};
    for (const auto& [value, text] : cases)
    {
        FileInformation info;
        info.setByteOrder(static_cast<EByteOrder>(value));
        EXPECT_EQ(info.getAttributeText(atByteOrder), text);
        std::ostringstream out;
        printByteOrder(out, static_cast<EByteOrder>(value));
        EXPECT_EQ(out.str(), text);
        std::ostringstream described;
        Log::ObjectDescriber describer(described);
        Log::describeValue(static_cast<EByteOrder>(value), describer);
        EXPECT_EQ(described.str(), text);
    }
}

TEST(FileInformation, SetPresentIgnoresValuesThatAreNoAttribute)
{
    FileInformation info;
    info.setPresent(atAlbum);
    EXPECT_TRUE(info.has(atAlbum));
    // 42 is the first number after DirectoryCount, the last attribute at 41.
    for (int value : {42, 47, 63, 64, 200, -1})
    {
        info.setPresent(static_cast<EAttribute>(value));
        EXPECT_FALSE(info.has(static_cast<EAttribute>(value))) << value;
    }
}

TEST(FileInformation, AttributeNames)
{
    EXPECT_STREQ(getAttributeName(atFileType), "FileType");
    EXPECT_STREQ(getAttributeName(atISOSpeedRatings), "ISOSpeedRatings");
    EXPECT_STREQ(getAttributeName(atDirectoryCount), "DirectoryCount");
    EXPECT_STREQ(getAttributeName(atNoAttribute), "<unknown>");
    EXPECT_STREQ(getAttributeName(static_cast<EAttribute>(-1)), "<unknown>");
    // The round trip also proves the names distinct: if two attributes shared one, the lookup
    // could return only one id and the other would fail.
    for (int id = 0; id < kAttributeCount; ++id)
        EXPECT_EQ(findAttribute(getAttributeName(static_cast<EAttribute>(id))), id);

    // 42 also stands for a name that is not found. The match is exact, so different case or a
    // trailing space misses.
    const std::pair<const char*, int> lookups[] = {
        {"filetype", 42}, {"DirectoryCount", 41}, {"", 42}, {"FileType ", 42}, {"Width", 21}};
    for (const auto& [name, id] : lookups)
        EXPECT_EQ(findAttribute(name), id) << name;
}

TEST(FileInformation, PrintRational)
{
    std::ostringstream out;
    // The numerator is divisible by 3, so this also shows that the fraction is printed as stored;
    // reduced, it would be 6148914691236517205/1.
    printRational(out, Rational{18446744073709551615ull, 3});
    EXPECT_EQ(out.str(), "18446744073709551615/3");
}

}  // namespace
