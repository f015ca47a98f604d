/*
 * Collects test data in one growing byte vector: the append calls add at its end and return the
 * builder, so a record is written as one chain in field order. Numbers pass through bigEndian or
 * littleEndian, which set byte order and width independently of the host. The vector is public, so
 * a test can pad or cut it between chains, and the builder converts to it where a vector is
 * wanted. The join function then strings finished parts together.
 */
#pragma once
// Appends fixed-width numbers and texts to a byte vector, for building small files of the
// container formats (atoms, chunks, objects, tags) in tests.

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace KxTest
{

class ByteBuilder
{
public:
    ByteBuilder& u8(uint8_t v) { FBytes.push_back(v); return *this; }
    ByteBuilder& be16(uint16_t v) { return bigEndian(v, 2); }
    // The top byte of v is dropped: 0x01020304 is stored as 02 03 04.
    ByteBuilder& be24(uint32_t v) { return bigEndian(v, 3); }
    ByteBuilder& be32(uint32_t v) { return bigEndian(v, 4); }
    ByteBuilder& be64(uint64_t v) { return bigEndian(v, 8); }
    ByteBuilder& le16(uint16_t v) { return littleEndian(v, 2); }
    ByteBuilder& le32(uint32_t v) { return littleEndian(v, 4); }
    ByteBuilder& le64(uint64_t v) { return littleEndian(v, 8); }
    ByteBuilder& text(std::string_view t) { FBytes.insert(FBytes.end(), t.begin(), t.end()); return *this; }
    ByteBuilder& bytes(const std::vector<uint8_t>& b) { FBytes.insert(FBytes.end(), b.begin(), b.end()); return *this; }
    ByteBuilder& bytes(std::initializer_list<uint8_t> b) { FBytes.insert(FBytes.end(), b); return *this; }
    ByteBuilder& fill(size_t count, uint8_t value = 0) { FBytes.insert(FBytes.end(), count, value); return *this; }

    size_t size() const { return FBytes.size(); }
    // Refers to the builder's own vector, so a temporary builder's bytes must be copied within the
    // same expression.
    operator const std::vector<uint8_t>&() const { return FBytes; }

    std::vector<uint8_t> FBytes;

private:
    ByteBuilder& bigEndian(uint64_t v, int n)
    {
        // Highest byte first: be16(480) appends 01 E0, where le16(480) appends E0 01.
        for (int i = n - 1; i >= 0; --i)
            FBytes.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    ByteBuilder& littleEndian(uint64_t v, int n)
    {
        for (int i = 0; i < n; ++i)
            FBytes.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
};

/// The parts one after another.
inline std::vector<uint8_t> join(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> all;
    for (const std::vector<uint8_t>& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

}  // namespace KxTest
