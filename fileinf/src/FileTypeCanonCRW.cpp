/*
 * Reads a CRW file as a tree of heaps, each with a directory that is found through the heap's last
 * four bytes. analyze checks the root directory and starts walkHeap, which calls itself for
 * sub-heaps and hands each entry it visits to readEntry. That method picks the known tags and
 * writes their values to the record. Entry offsets count from the start of their own heap, not of
 * the file. FWalkedHeaps is shared by the whole walk and must be cleared before it.
 */
#include "FileInf/FileTypeCanonCRW.h"

#include "RawTime.h"

#include "Utils/ByteOrder.h"
#include "Utils/StringUtils.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace FileInf
{

constinit const FileTypeHandlerEntry FileTypeCanonCRW::Entry = {
    {{14, {0x49, 0x49, 0x1A, 0x00, 0x00, 0x00, 'H', 'E', 'A', 'P', 'C', 'C', 'D', 'R'}}},
    &createHandler<FileTypeCanonCRW>,
};

namespace
{

// The root heap starts right after the header, so this is also the base for the root's offsets.
constexpr uint64_t kCRWHeaderSize = 26;
// An entry is a 2-byte tag, a 4-byte size and a 4-byte offset.
constexpr uint32_t kCRWEntrySize = 10;

// Bits 11 to 13 of a tag give the kind of data; these two mark a sub-heap.
constexpr uint16_t kDataTypeMask = 0x3800;
// For example, 0x2807 & 0x3800 gives 0x2800, a sub-heap, while 0x080A gives 0x0800, plain data.
constexpr uint16_t kHeapType1 = 0x2800;
constexpr uint16_t kHeapType2 = 0x3000;

enum ETag : uint16_t
{
    tgMakeModel = 0x080A,
    tgOriginalFileName = 0x0816,
    tgBaseISO = 0x101C,
    tgShotInformation = 0x102A,
    tgSensorInformation = 0x1031,
    tgCaptureTime = 0x180E,
    tgCaptureTimeInRecord = 0x580E,  // the time is the entry's own size field
};

// Rounds an exposure count down to at most three significant digits, counting the powers of
// ten taken away, as cameras print shutter speeds (128 -> 13 x 10).
uint64_t roundedShutterDenominator(uint64_t p, bool roundHalfUp)
{
    uint64_t m = 1;
    // A count of 100 or less stays as it is. 4096 goes to 410 and then 41, which gives 4100;
    // without rounding up it goes to 409 and 40, which gives 4000.
    while (p > 100)
    {
        p = roundHalfUp ? (p + 5) / 10 : p / 10;
        m *= 10;
    }
    return p * m;
}

// floor(2^(value / 32) + 0.5) for APEX-style values in 1/32 steps; false when the result does
// not fit 32 bits (no real shutter or sensitivity comes near it).
bool apexPower(uint16_t value, uint64_t& result)
{
    const double power = std::floor(std::pow(2.0, value / 32.0) + 0.5);
    // Large values make the power infinite, which fails this test as well. 224 gives 2^7 = 128;
    // 1023 is the last value that fits, as 1024 gives 2^32.
    if (!(power <= double(UINT32_MAX)))
        return false;
    result = static_cast<uint64_t>(power);
    return true;
}

}  // namespace

bool FileTypeCanonCRW::analyze()
{
    // Also keeps the subtractions of 4 below from wrapping.
    if (FSize < kCRWHeaderSize + 4)
        return false;
    const uint32_t root = Utils::fromLittleEndian32(getDataOrThrow(FSize - 4, 4));
    if (root >= FSize - 4)
        return false;
    const uint32_t count = Utils::fromLittleEndian16(getDataOrThrow(kCRWHeaderSize + root, 2));
    if (FSize < uint64_t{count} * kCRWEntrySize + 6)
        return false;

    // From here on the file counts as CRW: a walk that stops early on a bad heap does not change
    // the result.
    FInformation->setFileType(ftCRW);
    FInformation->setByteOrder(LSB);
    FBaseISO = FISOFactor = 0;
    FWalkedHeaps.clear();
    FEntriesLeft = Limits::MaxEntries;

    walkHeap(kCRWHeaderSize, FSize - kCRWHeaderSize, 0);

    // No record is known to carry the second factor, so this stays without effect until one is.
    if (FBaseISO && FISOFactor)
        FInformation->setISOSpeedRatings(FBaseISO * FISOFactor / 100);
    return true;
}

void FileTypeCanonCRW::walkHeap(uint64_t start, uint64_t length, uint32_t depth)
{
    // A heap is known by its start and length and is walked once, so heaps that refer back to each
    // other cannot recurse without end. The pair is inserted only after the other two tests have
    // passed.
    if (length < 4 || FWalkedHeaps.size() >= Limits::MaxHeaps ||
        !FWalkedHeaps.emplace(start, length).second)
        return;

    const uint32_t directory = Utils::fromLittleEndian32(getDataOrThrow(start + length - 4, 4));
    if (directory >= length - 4)
        return;
    const uint32_t count = Utils::fromLittleEndian16(getDataOrThrow(start + directory, 2));
    // The 6 is the 2-byte count before the entries plus the 4-byte directory offset that ends the
    // heap. A directory at 100 with 5 entries needs a heap of at least 156 bytes. The sum is 64
    // bits wide so that it cannot wrap.
    if (count == 0 || directory + uint64_t{kCRWEntrySize} * count + 6 > length)
        return;

    for (uint32_t i = 0; i < count && FEntriesLeft > 0; ++i, --FEntriesLeft)
    {
        const uint8_t* entry = getDataOrThrow(start + directory + 2 + uint64_t{kCRWEntrySize} * i, kCRWEntrySize);
        const uint16_t tag = Utils::fromLittleEndian16(entry);
        const uint32_t size = Utils::fromLittleEndian32(entry + 2);
        const uint32_t offset = Utils::fromLittleEndian32(entry + 6);

        const uint16_t dataType = tag & kDataTypeMask;
        // A sub-heap is walked only when it lies inside this heap, and only so deep.
        if ((dataType == kHeapType1 || dataType == kHeapType2) && depth < Limits::MaxDepth &&
            uint64_t{offset} + size <= length)
            walkHeap(start + offset, size, depth + 1);

        // Sub-heap entries come here too, but no tag in ETag has a heap type, so they end in the
        // default case.
        readEntry(start, tag, size, offset);
    }
}

void FileTypeCanonCRW::readEntry(uint64_t heapStart, uint16_t tag, uint32_t size, uint32_t offset)
{
    const uint64_t position = heapStart + offset;
    switch (tag)
    {
    case tgMakeModel:
    {
        const std::string make = readText(position, size);
        // The value holds two texts in a row, and the model starts one byte after the make's end.
        // For "Canon" that is offset 6.
        const uint32_t modelOffset = static_cast<uint32_t>(make.size()) + 1;
        const std::string model =
            size > modelOffset ? readText(position + modelOffset, size - modelOffset) : std::string();
        // Empty texts are left out because the setter would mark them as present.
        if (!make.empty())
            FInformation->setDeviceBrand(make);
        if (!model.empty())
            FInformation->setDeviceModel(model);
        break;
    }
    case tgOriginalFileName:
    {
        std::string name = readText(position, size);
        if (!name.empty())
            FInformation->setOriginalFileName(std::move(name));
        break;
    }
    case tgBaseISO:
        FBaseISO = Utils::fromLittleEndian16(getDataOrThrow(position, 2));
        break;
    case tgShotInformation:
        readShotInformation(position);
        break;
    case tgSensorInformation:
        readSensorInformation(position);
        break;
    case tgCaptureTime:
        FInformation->setTimeStamp(formatRawTimeStamp(Utils::fromLittleEndian32(getDataOrThrow(position, 4))));
        break;
    case tgCaptureTimeInRecord:
        // This entry has no data elsewhere, so position is not used.
        FInformation->setTimeStamp(formatRawTimeStamp(size));
        break;
    default:
        break;
    }
}

void FileTypeCanonCRW::readShotInformation(uint64_t position)
{
    const uint8_t* data = getDataOrThrow(position, 34 * 2);
    const auto v = [data](int i) { return Utils::fromLittleEndian16(data + 2 * i); };

    if (v(2) != 0)
    {
        // An example: 160 / 32 - 4 is 1, so the speed is 50 x 2 = 100.
        const double iso = std::floor(50.0 * std::pow(2.0, v(2) / 32.0 - 4.0) + 0.5);
        if (iso <= double(UINT32_MAX))
            FInformation->setISOSpeedRatings(static_cast<uint32_t>(iso));
    }

    // Value 4 is preferred and value 21 stands in when it is zero. An aperture of 192 gives 2^3,
    // that is f/8.
    const uint16_t aperture = v(4) != 0 ? v(4) : v(21);
    if (aperture != 0)
    {
        const float fNumber = static_cast<float>(std::pow(2.0, aperture / 64.0));
        // The exponent can come close to 1024, beyond the range of float, so a result that is not
        // finite is dropped.
        if (std::isfinite(fNumber))
            FInformation->setFNumber(fNumber);
    }

    uint64_t p = 0;
    // Value 22 is read only when value 5 is zero, and it is rounded down instead of half up: 224
    // gives 1/130 from value 5 but 1/120 from value 22.
    if (v(5) != 0)
    {
        if (apexPower(v(5), p))
            FInformation->setExposureTime(1, roundedShutterDenominator(p, true));
    }
    else if (v(22) != 0)
    {
        if (apexPower(v(22), p))
            FInformation->setExposureTime(1, roundedShutterDenominator(p, false));
    }
}

// Derives the picture size from its borders, which both belong to the picture, hence the + 1:
// borders 84 and 2131 give a width of 2048. The order tests keep the subtraction from wrapping and
// the far border inside the sensor; a side that fails them is not set.
void FileTypeCanonCRW::readSensorInformation(uint64_t position)
{
    const uint8_t* data = getDataOrThrow(position, 13 * 2);
    const auto v = [data](int i) { return uint32_t{Utils::fromLittleEndian16(data + 2 * i)}; };
    // Sensor width and height, then the borders of the picture area.
    if (v(5) < v(7) && v(7) < v(1))
        FInformation->setWidth(v(7) - v(5) + 1);
    if (v(6) < v(8) && v(8) < v(2))
        FInformation->setHeight(v(8) - v(6) + 1);
}

std::string FileTypeCanonCRW::readText(uint64_t position, uint32_t size)
{
    // Caps the size given in the file, so a huge value reads at most MaxTextBytes.
    const uint32_t length = std::min(size, Limits::MaxTextBytes);
    if (length == 0)
        return {};
    return Utils::textFromBuffer(getDataOrThrow(position, length), 0, length);
}

}  // namespace FileInf
