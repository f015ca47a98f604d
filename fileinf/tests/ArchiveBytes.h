#pragma once
// Archives built byte by byte for the archive parser and handler tests: ZIP entries with and
// without data descriptors, ARJ headers, RAR blocks and cabinets; and a sparse view for
// archives whose entries claim gigabytes.

#include "ByteBuilder.h"
#include "Utils/DataView.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace KxTest
{

/// A ZIP archive written entry by entry; the data of an entry is its length in bytes of 0xAB,
/// its uncompressed size the length + 100.
class ZipWriter
{
public:
    enum EDescriptor
    {
        NoDescriptor,
        SignedDescriptor,
        UnsignedDescriptor,
    };

    /// An entry; with sizesInHeader false the header's sizes are 0 (a streamed entry).
    ZipWriter& entry(const std::string& name, uint32_t length, uint16_t flags = 0,
                     EDescriptor descriptor = NoDescriptor, bool sizesInHeader = true)
    {
        FNames.push_back(name);
        const uint32_t headerSize = sizesInHeader ? length : 0;
        FBytes.le32(0x04034B50).le16(20).le16(flags).le16(0).le32(0).le32(0);
        FBytes.le32(headerSize).le32(sizesInHeader ? length + 100 : 0);
        FBytes.le16(uint16_t(name.size())).le16(0).text(name).fill(length, 0xAB);
        if (descriptor == SignedDescriptor)
            FBytes.le32(0x08074B50);
        if (descriptor != NoDescriptor)
            FBytes.le32(0).le32(length).le32(length + 100);
        return *this;
    }

    /// A zip64 entry: sizes of all ones in the header and the 64-bit sizes in its extra
    /// field; streamed (flag bit 3), the extra field holds zeros and a 24-byte descriptor
    /// follows.
    ZipWriter& zip64Entry(const std::string& name, uint32_t length, bool streamed, uint32_t headerSizes = 0xFFFFFFFF)
    {
        FNames.push_back(name);
        FBytes.le32(0x04034B50).le16(45).le16(streamed ? 8 : 0).le16(0).le32(0).le32(0);
        FBytes.le32(headerSizes).le32(headerSizes).le16(uint16_t(name.size())).le16(20).text(name);
        FBytes.le16(1).le16(16).le64(streamed ? 0 : length + 100).le64(streamed ? 0 : length);
        FBytes.fill(length, 0xAB);
        if (streamed)
            FBytes.le32(0x08074B50).le32(0).le64(length).le64(length + 100);
        return *this;
    }

    /// The central directory (one header per entry) and the end record with a comment;
    /// with zip64, the zip64 end record and its locator in front of it.
    std::vector<uint8_t> finish(const std::string& comment = "", bool zip64 = false)
    {
        ByteBuilder all = FBytes;
        for (const std::string& name : FNames)
            all.le32(0x02014B50).fill(24).le16(uint16_t(name.size())).le16(0).le16(0).fill(12).text(name);
        if (zip64)
        {
            all.le32(0x06064B50).le64(44).fill(44);
            all.le32(0x07064B50).fill(16);
        }
        all.le32(0x06054B50).fill(16).le16(uint16_t(comment.size())).text(comment);
        return all;
    }

    /// The entries alone, without a central directory.
    std::vector<uint8_t> entriesOnly() const { return FBytes; }

    ByteBuilder FBytes;
    std::vector<std::string> FNames;
};

/// A view of the given size that holds the placed bytes and zeros elsewhere, for archives
/// whose sizes reach beyond 4 GiB.
class SparseView : public Utils::DataView
{
public:
    explicit SparseView(uint64_t size) : FSize(size) {}

    void place(uint64_t offset, const std::vector<uint8_t>& bytes) { FParts[offset] = bytes; }

    uint64_t absolutePosition(uint64_t offset) const override { return offset; }
    uint32_t blockSize() const override { return 1; }
    uint64_t blockCount() const override { return FSize; }
    uint32_t segmentLength() const override { return 1 << 20; }
    uint64_t segmentStart(uint64_t offset) const override { return offset - offset % (1 << 20); }
    const uint8_t* getData(uint64_t offset, uint32_t length) override
    {
        if (offset > FSize || length > FSize - offset || length > (64u << 20))
            return nullptr;
        FBuffer.assign(length, 0);
        for (const auto& [at, bytes] : FParts)
        {
            const uint64_t begin = std::max(at, offset);
            const uint64_t end = std::min(at + bytes.size(), offset + length);
            if (begin < end)
                std::copy(bytes.begin() + (begin - at), bytes.begin() + (end - at), FBuffer.begin() + (begin - offset));
        }
        return FBuffer.data();
    }

private:
    uint64_t FSize;
    std::map<uint64_t, std::vector<uint8_t>> FParts;
    std::vector<uint8_t> FBuffer;
};

}  // namespace KxTest
