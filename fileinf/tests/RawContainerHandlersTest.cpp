// The camera-raw container handlers on containers built from their layouts, identified
// through the registry as the scan does.

#include "FileInf/FileTypeCanonCRW.h"
#include "FileInf/FileTypeIdentification.h"

#include "Identify.h"
#include "RawContainerBuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using namespace FileInf;
using namespace KxTest;

std::vector<uint16_t> shotInformation(uint16_t iso, uint16_t aperture, uint16_t shutter, uint16_t aperture21 = 0,
                                      uint16_t shutter22 = 0)
{
    std::vector<uint16_t> v(34, 0);
    v[2] = iso;
    v[4] = aperture;
    v[5] = shutter;
    v[21] = aperture21;
    v[22] = shutter22;
    return v;
}

std::vector<uint16_t> sensorInformation()
{
    std::vector<uint16_t> v(13, 0);
    v[1] = 2400;  // sensor width and height
    v[2] = 1600;
    v[5] = 12;  // picture area: left, top, right, bottom
    v[6] = 8;
    v[7] = 2171;
    v[8] = 1447;
    return v;
}

// The layout of a camera file: image data and a thumbnail in the root, camera and picture
// records in sub-heaps two levels down.
std::vector<uint8_t> cameraCRW()
{
    CiffHeap imageProperties;
    imageProperties.data(0x102A, littleEndian16s(shotInformation(160, 192, 224)))
        .data(0x1031, littleEndian16s(sensorInformation()))
        .data(0x101C, littleEndian16s({100}));
    CiffHeap exposure;
    exposure.text(0x080A, std::string("Canon\0Canon EOS D30\0", 20)).entry(0x580E, 1000000000, 0);
    imageProperties.subHeap(0x300B, exposure);
    CiffHeap root;
    root.data(0x2005, std::vector<uint8_t>(3000, 0x5A))  // raw data
        .text(0x0816, std::string("CRW_0001.CRW\0", 13))
        .subHeap(0x300A, imageProperties);
    return crwFile(root);
}

TEST(FileTypeCanonCRW, RecordsFromTheHeapTree)
{
    const auto info = identify(cameraCRW());
    EXPECT_EQ(info->getFileType(), ftCRW);
    EXPECT_EQ(info->getByteOrder(), LSB);
    EXPECT_EQ(info->getDeviceBrand(), "Canon");
    EXPECT_EQ(info->getDeviceModel(), "Canon EOS D30");
    EXPECT_EQ(info->getOriginalFileName(), "CRW_0001.CRW");
    EXPECT_EQ(info->getTimeStamp(), "2001:09:09 01:46:40");
    EXPECT_EQ(info->getWidth(), 2160u);
    EXPECT_EQ(info->getHeight(), 1440u);
    EXPECT_EQ(info->getISOSpeedRatings(), 100u);
    EXPECT_FLOAT_EQ(info->getFNumber(), 8.0f);
    // 2^(224/32) = 128, rounded to two digits: 1/130.
    EXPECT_EQ(info->getExposureTime(), (Rational{1, 130}));
}

TEST(FileTypeCanonCRW, ShotInformation)
{
    struct Case
    {
        std::vector<uint16_t> FValues;
        Rational FExposure;
        float FFNumber;
        uint32_t FISO;
    };
    const Case cases[] = {
        {shotInformation(0, 0, 224), {1, 130}, 0.0f, 0},
        {shotInformation(0, 0, 0, 0, 224), {1, 120}, 0.0f, 0},  // the second field truncates
        {shotInformation(0, 0, 96), {1, 8}, 0.0f, 0},
        {shotInformation(0, 0, 416), {1, 8200}, 0.0f, 0},  // 8192 to two digits
        {shotInformation(192, 0, 0, 128), {0, 0}, 4.0f, 200},  // aperture from v[21]
        {shotInformation(0xFFFF, 0xFFFF, 0xFFFF), {0, 0}, 0.0f, 0},  // beyond any real value
    };
    for (const Case& c : cases)
    {
        CiffHeap root;
        root.data(0x102A, littleEndian16s(c.FValues));
        const auto info = identify(crwFile(root));
        ASSERT_EQ(info->getFileType(), ftCRW);
        EXPECT_EQ(info->getExposureTime(), c.FExposure) << c.FValues[5] << " " << c.FValues[22];
        EXPECT_FLOAT_EQ(info->getFNumber(), c.FFNumber);
        EXPECT_EQ(info->getISOSpeedRatings(), c.FISO);
    }
}

TEST(FileTypeCanonCRW, TimeInTheEntryOrInData)
{
    CiffHeap inData;
    std::vector<uint8_t> seconds(4);
    Utils::toLittleEndian32(0, seconds.data());
    inData.data(0x180E, seconds);
    EXPECT_EQ(identify(crwFile(inData))->getTimeStamp(), "1970:01:01 00:00:00");
}

TEST(FileTypeCanonCRW, RootDirectoryMustFitTheFile)
{
    std::vector<uint8_t> bytes = cameraCRW();
    const size_t last = bytes.size() - 4;
    for (uint32_t root : {uint32_t(last - 26 + 26), uint32_t(last), 0xFFFFFFFFu})
    {
        Utils::toLittleEndian32(root, &bytes[last]);
        EXPECT_EQ(identify(bytes)->getFileType(), ftUnknown) << root;
    }
    // An entry count larger than the file.
    bytes = cameraCRW();
    const uint32_t directory = Utils::fromLittleEndian32(&bytes[last]);
    Utils::toLittleEndian16(0xFFFF, &bytes[26 + directory]);
    EXPECT_EQ(identify(bytes)->getFileType(), ftUnknown);
}

// A chain of nested heaps with the camera name in the innermost one.
std::vector<uint8_t> nestedCRW(int levels)
{
    CiffHeap heap;
    heap.text(0x080A, std::string("Deep\0Model\0", 11));
    for (int i = 0; i < levels; ++i)
    {
        CiffHeap outer;
        outer.subHeap(0x300A, heap);
        heap = outer;
    }
    return crwFile(heap);
}

TEST(FileTypeCanonCRW, HostileHeapTrees)
{
    // Eight levels below the root are walked, a ninth is not.
    EXPECT_EQ(identify(nestedCRW(8))->getDeviceBrand(), "Deep");
    const auto tooDeep = identify(nestedCRW(9));
    EXPECT_EQ(tooDeep->getFileType(), ftCRW);
    EXPECT_FALSE(tooDeep->has(atDeviceBrand));

    // A sub-heap that is the heap itself, many entries naming one sub-heap, and a sub-heap
    // reaching outside its parent: the walk ends, and only what lies inside is read.
    CiffHeap inner;
    inner.text(0x080A, std::string("Inner\0Model\0", 12));
    CiffHeap root;
    root.subHeap(0x300A, inner);
    const uint32_t innerSize = uint32_t(inner.bytes().size());
    for (int i = 0; i < 2000; ++i)
        root.entry(0x300A, innerSize, 0);
    root.entry(0x2804, 0, 0);  // size 0
    root.entry(0x300B, 0x7FFFFFFF, 0);
    std::vector<uint8_t> bytes = crwFile(root);
    // The root heap itself as its own sub-heap.
    root.entry(0x300A, uint32_t(bytes.size() - 26 + 10), 0);
    bytes = crwFile(root);
    const auto info = identify(bytes);
    EXPECT_EQ(info->getFileType(), ftCRW);
    EXPECT_EQ(info->getDeviceBrand(), "Inner");
}

TEST(FileTypeCanonCRW, TextRecordsAreCapped)
{
    CiffHeap root;
    std::string name(5000, 'N');
    root.text(0x0816, name);
    const auto info = identify(crwFile(root));
    EXPECT_EQ(info->getOriginalFileName().size(), FileTypeCanonCRW::Limits::MaxTextBytes);

    // A text record claiming more bytes than the file holds: the file is not read as CRW.
    CiffHeap lying;
    lying.entry(0x0816, 0x10000000, 0);
    EXPECT_EQ(identify(crwFile(lying))->getFileType(), ftUnknown);
}

TEST(FileTypeKodakCommonInfoRAW, SizeAndBrand)
{
    const auto info = identify(kodakFile(3000, 2000));
    EXPECT_EQ(info->getFileType(), ftKodakCommonInfoRAW);
    EXPECT_EQ(info->getWidth(), 3000u);
    EXPECT_EQ(info->getHeight(), 2000u);
    EXPECT_EQ(info->getBitsPerPixel(), 24u);
    EXPECT_EQ(info->getDeviceBrand(), "Kodak");

    std::vector<uint8_t> cut = kodakFile(1, 1);
    cut.resize(91);
    EXPECT_EQ(identify(cut)->getFileType(), ftUnknown);
}

TEST(FileTypeSinarIA, MetaBlock)
{
    struct Case
    {
        std::string FName, FBrand, FModel;
    };
    const Case cases[] = {
        {"Sinar eMotion 75", "Sinar", "eMotion 75"},
        {"eMotion75", "", "eMotion75"},
        {std::string(64, 'X'), "", std::string(64, 'X')},  // fills the field, no zero byte
    };
    for (const Case& c : cases)
    {
        const auto info = identify(sinarFile(c.FName, 4992, 6668));
        EXPECT_EQ(info->getFileType(), ftIA);
        EXPECT_EQ(info->getWidth(), 4992u);
        EXPECT_EQ(info->getHeight(), 6668u);
        EXPECT_EQ(info->getDeviceBrand(), c.FBrand);
        EXPECT_EQ(info->has(atDeviceBrand), !c.FBrand.empty());
        EXPECT_EQ(info->getDeviceModel(), c.FModel);
    }
    // Without a META entry the file is still IA.
    const auto noMeta = identify(sinarFile("Sinar x", 1, 1, 1));
    EXPECT_EQ(noMeta->getFileType(), ftIA);
    EXPECT_FALSE(noMeta->has(atWidth));

    EXPECT_EQ(identify(sinarFile("Sinar x", 1, 1, 65))->getFileType(), ftUnknown);
}

TEST(FileTypePhaseOneRawTIF, DirectoryInBothByteOrders)
{
    for (bool littleEndian : {true, false})
    {
        SCOPED_TRACE(littleEndian);
        const std::vector<PhaseOneEntry> named = {{0x109, 4, 4128}, {0x10C, 4, 7216}, {0x10D, 4, 5412}, {0x301, 32, 0}};
        const auto info = identify(phaseOneFile(littleEndian, named, "P45+"));
        EXPECT_EQ(info->getFileType(), ftPhaseOneRawTIF);
        EXPECT_EQ(info->getByteOrder(), littleEndian ? LSB : MSB);
        EXPECT_EQ(info->getWidth(), 7216u);
        EXPECT_EQ(info->getHeight(), 5412u);
        EXPECT_EQ(info->getBitsPerPixel(), 24u);
        EXPECT_EQ(info->getDeviceBrand(), "Phase One");
        EXPECT_EQ(info->getDeviceModel(), "P45+");

        const auto byCode = identify(phaseOneFile(littleEndian, {{0x109, 4, 4128}}));
        EXPECT_EQ(byCode->getDeviceBrand(), "Phase One");
        EXPECT_EQ(byCode->getDeviceModel(), "H20");

        const auto unknownCode = identify(phaseOneFile(littleEndian, {{0x109, 4, 1234}, {0x10C, 4, 10}}));
        EXPECT_EQ(unknownCode->getFileType(), ftPhaseOneRawTIF);
        EXPECT_FALSE(unknownCode->has(atDeviceBrand));
        EXPECT_FALSE(unknownCode->has(atDeviceModel));

        EXPECT_EQ(identify(phaseOneFile(littleEndian, {}, {}, 513))->getFileType(), ftUnknown);
    }
}

TEST(FileTypePhaseOneRawTIF, Refusals)
{
    std::vector<uint8_t> wrongMarker = phaseOneFile(true, {{0x10C, 4, 10}});
    wrongMarker[5] = 'R';
    EXPECT_EQ(identify(wrongMarker)->getFileType(), ftUnknown);

    // A name record whose size field is huge: only a bounded part is read, and the file holds
    // fewer bytes than that.
    EXPECT_EQ(identify(phaseOneFile(true, {{0x301, 0xFFFFFFFF, 0}}, "P45"))->getFileType(), ftUnknown);
    std::vector<uint8_t> padded = phaseOneFile(true, {{0x301, 0xFFFFFFFF, 0}}, "P45");
    padded.resize(padded.size() + 300, 0);
    EXPECT_EQ(identify(padded)->getDeviceModel(), "P45");
}

}  // namespace

namespace
{

// Every container cut short anywhere (each byte for these small files, so every 512-byte
// boundary too): identification ends, and a cut file keeps its type or has none.
TEST(RawContainers, CutAnywhere)
{
    struct Fixture
    {
        const char* FName;
        std::vector<uint8_t> FBytes;
        EFileType FType;
    };
    const Fixture fixtures[] = {
        {"CRW", cameraCRW(), ftCRW},
        {"CRW nested", nestedCRW(12), ftCRW},
        {"Kodak", kodakFile(3000, 2000), ftKodakCommonInfoRAW},
        {"Sinar", sinarFile("Sinar eMotion 75", 1, 1), ftIA},
        {"Phase One", phaseOneFile(false, {{0x109, 4, 4128}, {0x301, 8, 0}}, "P45"), ftPhaseOneRawTIF},
    };
    for (const Fixture& f : fixtures)
    {
        SCOPED_TRACE(f.FName);
        EXPECT_EQ(identify(f.FBytes)->getFileType(), f.FType);
        for (size_t cut = 0; cut < f.FBytes.size(); ++cut)
        {
            const std::vector<uint8_t> head(f.FBytes.begin(), f.FBytes.begin() + cut);
            const EFileType type = identify(head)->getFileType();
            EXPECT_TRUE(type == f.FType || type == ftUnknown) << cut << ": " << type;
        }
    }
}

}  // namespace
