#pragma once
// A bounds-checked cursor over bytes that the caller already holds (a record fetched from a
// data view, a sector, a buffer read from a file). Reads past the end do not throw and do not
// touch memory outside the span: they answer 0 (or null for byte runs) and make the reader
// fail for good, so a run of fields can be read first and checked once.

#include <cstddef>
#include <cstdint>

namespace Utils
{

class ByteReader
{
public:
    ByteReader() = default;
    /// The reader does not own the bytes; they must outlive it.
    ByteReader(const void* data, size_t size) : FData(static_cast<const uint8_t*>(data)), FSize(size)
    {
        if (!FData)
            FSize = 0;
    }

    /// True once any read, skip, seek or window has asked for bytes outside the span.
    bool failed() const { return FFailed; }
    size_t size() const { return FSize; }
    size_t position() const { return FPosition; }
    size_t remaining() const { return FSize - FPosition; }
    /// True when count bytes can be read from the current position.
    bool has(size_t count) const { return count <= FSize - FPosition; }

    /// Moves to an absolute position; a position past the end fails and moves nothing.
    void seek(size_t position)
    {
        if (position > FSize)
            FFailed = true;
        else
            FPosition = position;
    }
    void skip(size_t count)
    {
        if (!has(count))
            FFailed = true;
        else
            FPosition += count;
    }

    /// The next count bytes, or null (and failed) when fewer remain.
    const uint8_t* readBytes(size_t count)
    {
        if (!has(count)) {
            FFailed = true;
            return nullptr;
        }
        const uint8_t* p = FData + FPosition;
        FPosition += count;
        return p;
    }

    uint8_t readU8();
    uint16_t readU16LE();
    uint32_t readU32LE();
    uint64_t readU64LE();
    uint16_t readU16BE();
    uint32_t readU32BE();
    uint64_t readU64BE();

    /// Readers at a fixed offset from the start of the span; the cursor does not move.
    uint8_t u8At(size_t offset);
    uint16_t u16LEAt(size_t offset);
    uint32_t u32LEAt(size_t offset);
    uint64_t u64LEAt(size_t offset);
    uint16_t u16BEAt(size_t offset);
    uint32_t u32BEAt(size_t offset);
    uint64_t u64BEAt(size_t offset);

    /// A reader over [offset, offset + length) of this span, positioned at its start. A range
    /// outside the span gives an empty reader that has failed, and this reader fails too.
    ByteReader window(size_t offset, size_t length);

private:
    /// Pointer to count bytes at offset, or null (and failed).
    const uint8_t* at(size_t offset, size_t count)
    {
        if (offset > FSize || count > FSize - offset) {
            FFailed = true;
            return nullptr;
        }
        return FData + offset;
    }

    const uint8_t* FData = nullptr;
    size_t FSize = 0;
    size_t FPosition = 0;
    bool FFailed = false;
};

}  // namespace Utils
