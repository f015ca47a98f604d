#pragma once
// Helpers for the sector-recogniser tests: byte views over memory and over image files, sector
// builders, and the images that fixtures/make-sector-images.sh generates.

#include "FileSystems/Analyzer.h"
#include "KxTest/TestEnv.h"
#include "Utils/ByteOrder.h"
#include "Utils/DataView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <initializer_list>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace KxSectorTest
{

using Sector = std::array<uint8_t, 512>;

inline void put16(Sector& s, size_t offset, uint16_t value) { Utils::toLittleEndian16(value, &s[offset]); }
inline void put32(Sector& s, size_t offset, uint32_t value) { Utils::toLittleEndian32(value, &s[offset]); }
inline void put64(Sector& s, size_t offset, uint64_t value) { Utils::toLittleEndian64(value, &s[offset]); }
inline void putText(Sector& s, size_t offset, const char* text) { std::memcpy(&s[offset], text, std::strlen(text)); }
inline void sign(Sector& s)
{
    s[510] = 0x55;
    s[511] = 0xAA;
}
inline Sector filled(uint8_t value)
{
    Sector s;
    s.fill(value);
    return s;
}

/// A device of whole 512-byte sectors in memory; chosen sectors can be made unreadable.
class SectorView : public Utils::DataView
{
public:
    explicit SectorView(uint64_t sectors) : FBytes(sectors * 512, 0) {}

    Sector& sector(uint64_t index)
    {
        return *reinterpret_cast<Sector*>(FBytes.data() + index * 512);
    }
    void set(uint64_t index, const Sector& s) { sector(index) = s; }
    void fail(uint64_t index) { FFailing.insert(index); }

    uint64_t absolutePosition(uint64_t offset) const override { return offset; }
    uint32_t blockSize() const override { return 512; }
    uint64_t blockCount() const override { return FBytes.size() / 512; }
    uint32_t segmentLength() const override { return 65536; }
    uint64_t segmentStart(uint64_t offset) const override { return offset / 65536 * 65536; }
    const uint8_t* getData(uint64_t offset, uint32_t length) override
    {
        if (offset > FBytes.size() || length > FBytes.size() - offset)
            return nullptr;
        for (uint64_t s = offset / 512; s * 512 < offset + length; ++s)
            if (FFailing.count(s))
                return nullptr;
        // A fresh copy per request, so a caller that keeps an old pointer reads stale bytes
        // under the sanitizers instead of silently seeing the right ones.
        FScratch.assign(FBytes.begin() + offset, FBytes.begin() + offset + length);
        return FScratch.data();
    }

private:
    std::vector<uint8_t> FBytes;
    std::vector<uint8_t> FScratch;
    std::set<uint64_t> FFailing;
};

/// A read-only view of an image file, read on demand.
class ImageView : public Utils::DataView
{
public:
    explicit ImageView(const std::filesystem::path& path)
        : FFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC))
    {
        if (FFd >= 0)
            FSize = std::filesystem::file_size(path);
    }
    ~ImageView() override
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    bool valid() const { return FFd >= 0; }

    uint64_t absolutePosition(uint64_t offset) const override { return offset; }
    uint32_t blockSize() const override { return 512; }
    uint64_t blockCount() const override { return FSize / 512; }
    uint32_t segmentLength() const override { return 1 << 20; }
    uint64_t segmentStart(uint64_t offset) const override { return offset >> 20 << 20; }
    const uint8_t* getData(uint64_t offset, uint32_t length) override
    {
        if (offset > FSize || length > FSize - offset)
            return nullptr;
        FBuffer.resize(length);
        if (::pread(FFd, FBuffer.data(), length, off_t(offset)) != ssize_t(length))
            return nullptr;
        return FBuffer.data();
    }

    /// Sector index as an array (for handing to a recogniser).
    bool readSector(uint64_t index, Sector& out)
    {
        const uint8_t* data = getData(index * 512, 512);
        if (!data)
            return false;
        std::memcpy(out.data(), data, 512);
        return true;
    }

private:
    int FFd;
    uint64_t FSize = 0;
    std::vector<uint8_t> FBuffer;
};

/// Runs the recogniser on sector index of view.
inline std::unique_ptr<FileSystems::Component> analyzeAt(FileSystems::Analyzer& analyzer,
                                                         Utils::DataView& view, uint64_t index)
{
    Sector s;
    const uint8_t* data = view.getData(index * 512, 512);
    if (!data)
        return nullptr;
    std::memcpy(s.data(), data, 512);
    return analyzer.analyze(s.data(), index, view);
}

/// The images of fixtures/<script> (cached once per checkout, see KxTest::generatedFixture);
/// the tools are those the script runs.
inline const KxTest::GeneratedFixture& generatedImages(std::vector<std::string> tools, const char* script)
{
    return KxTest::generatedFixture(
        {KxTest::sourceDir() / "filesystems/tests/fixtures" / script, {}, std::move(tools)});
}

/// The images of make-sector-images.sh.
inline const KxTest::GeneratedFixture& sectorImages()
{
    return generatedImages({"mkfs.fat", "mkfs.exfat", "sfdisk", "mmd", "mcopy"}, "make-sector-images.sh");
}

/// Declares dir, the folder of the images of make-sector-images.sh; skips the test when a
/// tool is missing and fails it when the script failed.
#define KX_REQUIRE_SECTOR_IMAGES(dir)                                \
    KX_REQUIRE_FIXTURE(::KxSectorTest::sectorImages());             \
    const std::filesystem::path dir = ::KxSectorTest::sectorImages().FFolder

}  // namespace KxSectorTest
