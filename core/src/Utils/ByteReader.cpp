/*
 * Decodes fixed-size integers in either byte order from a bounded block. The read methods fetch
 * through readBytes and the At methods through at with an explicit offset; when either yields
 * null, the result is 0. A zero can therefore also be real data, and the value alone does not show
 * a failure.
 */
#include "Utils/ByteReader.h"

#include "Utils/ByteOrder.h"

namespace Utils
{

namespace
{
// The decoder is a template argument, and it runs only on a non-null pointer.
template <typename T, T (*Decode)(const void*)>
T decodeOrZero(const uint8_t* p)
{
    return p ? Decode(p) : T(0);
}

uint8_t decode8(const void* p) { return *static_cast<const uint8_t*>(p); }
}  // namespace

uint8_t ByteReader::readU8() { return decodeOrZero<uint8_t, decode8>(readBytes(1)); }
uint16_t ByteReader::readU16LE() { return decodeOrZero<uint16_t, fromLittleEndian16>(readBytes(2)); }
uint32_t ByteReader::readU32LE() { return decodeOrZero<uint32_t, fromLittleEndian32>(readBytes(4)); }
uint64_t ByteReader::readU64LE() { return decodeOrZero<uint64_t, fromLittleEndian64>(readBytes(8)); }
uint16_t ByteReader::readU16BE() { return decodeOrZero<uint16_t, fromBigEndian16>(readBytes(2)); }
uint32_t ByteReader::readU32BE() { return decodeOrZero<uint32_t, fromBigEndian32>(readBytes(4)); }
uint64_t ByteReader::readU64BE() { return decodeOrZero<uint64_t, fromBigEndian64>(readBytes(8)); }

uint8_t ByteReader::u8At(size_t offset) { return decodeOrZero<uint8_t, decode8>(at(offset, 1)); }
uint16_t ByteReader::u16LEAt(size_t offset)
{
    return decodeOrZero<uint16_t, fromLittleEndian16>(at(offset, 2));
}
uint32_t ByteReader::u32LEAt(size_t offset)
{
    return decodeOrZero<uint32_t, fromLittleEndian32>(at(offset, 4));
}
uint64_t ByteReader::u64LEAt(size_t offset)
{
    return decodeOrZero<uint64_t, fromLittleEndian64>(at(offset, 8));
}
uint16_t ByteReader::u16BEAt(size_t offset)
{
    return decodeOrZero<uint16_t, fromBigEndian16>(at(offset, 2));
}
uint32_t ByteReader::u32BEAt(size_t offset)
{
    return decodeOrZero<uint32_t, fromBigEndian32>(at(offset, 4));
}
uint64_t ByteReader::u64BEAt(size_t offset)
{
    return decodeOrZero<uint64_t, fromBigEndian64>(at(offset, 8));
}

// Gives a reader over part of the data, whose own offsets start at 0. A range that does not fit
// marks both this reader and the returned one as failed.
ByteReader ByteReader::window(size_t offset, size_t length)
{
    // Subtracting keeps the check from overflowing: with size 10 and offset 8, a length of 3
    // exceeds the remaining 2.
    if (offset > FSize || length > FSize - offset) {
        FFailed = true;
        ByteReader failedReader;
        failedReader.FFailed = true;
        return failedReader;
    }
    return ByteReader(FData ? FData + offset : nullptr, length);
}

}  // namespace Utils
