#pragma once
// Builds small camera-raw containers byte by byte from their published layouts, for the
// handler tests: CIFF heaps (CRW), Kodak, Sinar IA and Phase One files.

#include "Utils/ByteOrder.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace KxTest
{

inline void putText(std::vector<uint8_t>& bytes, size_t offset, const std::string& text)
{
    if (bytes.size() < offset + text.size())
        bytes.resize(offset + text.size(), 0);
    std::memcpy(bytes.data() + offset, text.data(), text.size());
}

inline std::vector<uint8_t> littleEndian16s(const std::vector<uint16_t>& values)
{
    std::vector<uint8_t> bytes(values.size() * 2);
    for (size_t i = 0; i < values.size(); ++i)
        Utils::toLittleEndian16(values[i], &bytes[2 * i]);
    return bytes;
}

/// A CIFF heap: its data area, then the directory {16-bit count, 10-byte entries}, then the
/// 32-bit offset of the directory. Entry offsets count from the heap start.
class CiffHeap
{
public:
    /// An entry whose data is appended to the heap's data area.
    CiffHeap& data(uint16_t tag, const std::vector<uint8_t>& bytes)
    {
        FEntries.push_back({tag, uint32_t(bytes.size()), uint32_t(FData.size())});
        FData.insert(FData.end(), bytes.begin(), bytes.end());
        return *this;
    }
    CiffHeap& text(uint16_t tag, const std::string& text)
    {
        return data(tag, std::vector<uint8_t>(text.begin(), text.end()));
    }
    /// An entry with size and offset as given (in-record values, or pointers anywhere).
    CiffHeap& entry(uint16_t tag, uint32_t size, uint32_t offset)
    {
        FEntries.push_back({tag, size, offset});
        return *this;
    }
    CiffHeap& subHeap(uint16_t tag, const CiffHeap& heap) { return data(tag, heap.bytes()); }

    std::vector<uint8_t> bytes() const
    {
        std::vector<uint8_t> bytes = FData;
        const auto directory = uint32_t(bytes.size());
        bytes.resize(bytes.size() + 2 + 10 * FEntries.size() + 4);
        Utils::toLittleEndian16(uint16_t(FEntries.size()), &bytes[directory]);
        for (size_t i = 0; i < FEntries.size(); ++i)
        {
            uint8_t* e = &bytes[directory + 2 + 10 * i];
            Utils::toLittleEndian16(FEntries[i].FTag, e);
            Utils::toLittleEndian32(FEntries[i].FSize, e + 2);
            Utils::toLittleEndian32(FEntries[i].FOffset, e + 6);
        }
        Utils::toLittleEndian32(directory, &bytes[bytes.size() - 4]);
        return bytes;
    }

private:
    struct Entry
    {
        uint16_t FTag;
        uint32_t FSize;
        uint32_t FOffset;
    };
    std::vector<uint8_t> FData;
    std::vector<Entry> FEntries;
};

/// A CRW file: the 26-byte header, then the root heap to the end of the file.
inline std::vector<uint8_t> crwFile(const CiffHeap& root)
{
    std::vector<uint8_t> bytes = {0x49, 0x49, 0x1A, 0x00, 0x00, 0x00};
    putText(bytes, 6, "HEAPCCDR");
    bytes.resize(26, 0);
    bytes[14] = 0x01;
    bytes[16] = 0x02;  // version 1.2
    const std::vector<uint8_t> heap = root.bytes();
    bytes.insert(bytes.end(), heap.begin(), heap.end());
    return bytes;
}

inline std::vector<uint8_t> kodakFile(uint16_t width, uint16_t height)
{
    std::vector<uint8_t> bytes(256, 0);
    putText(bytes, 0, "KodakCommonInfo");
    Utils::toLittleEndian16(width, &bytes[88]);
    Utils::toLittleEndian16(height, &bytes[90]);
    return bytes;
}

/// A Sinar IA file whose directory lists a META block (and an image block before it).
inline std::vector<uint8_t> sinarFile(const std::string& cameraName, uint16_t width, uint16_t height,
                                      uint32_t count = 2)
{
    std::vector<uint8_t> bytes(12 + 16 * 2, 0);
    putText(bytes, 0, "PWAD");
    Utils::toLittleEndian32(count, &bytes[4]);
    const uint32_t meta = uint32_t(bytes.size());
    Utils::toLittleEndian32(meta + 96, &bytes[12]);
    Utils::toLittleEndian32(16, &bytes[16]);
    putText(bytes, 20, "RAW0");
    Utils::toLittleEndian32(meta, &bytes[28]);
    Utils::toLittleEndian32(96, &bytes[32]);
    putText(bytes, 36, "META");
    bytes.resize(meta + 96 + 16, 0);
    putText(bytes, meta + 20, cameraName);
    Utils::toLittleEndian16(width, &bytes[meta + 84]);
    Utils::toLittleEndian16(height, &bytes[meta + 86]);
    return bytes;
}

/// A Phase One raw file: "IIII"/"MMMM", the "Raw" marker, the directory offset, then a
/// directory {count, 4 bytes, 16-byte entries {tag, unused, size, value}} and a name record.
struct PhaseOneEntry
{
    uint32_t FTag, FSize, FValue;
};

inline std::vector<uint8_t> phaseOneFile(bool littleEndian, const std::vector<PhaseOneEntry>& entries,
                                         const std::string& name = {}, uint32_t countOverride = 0)
{
    const auto put32 = [littleEndian](std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
        if (littleEndian)
            Utils::toLittleEndian32(value, &bytes[offset]);
        else
            Utils::toBigEndian32(value, &bytes[offset]);
    };
    std::vector<uint8_t> bytes(16, 0);
    putText(bytes, 0, littleEndian ? "IIII" : "MMMM");
    put32(bytes, 4, 0x52617700);  // "Raw" 00 as a number
    const uint32_t directory = 16;
    put32(bytes, 8, directory);
    const uint32_t nameOffset = directory + 8 + 16 * uint32_t(entries.size());
    bytes.resize(nameOffset + name.size() + 1 + 32, 0);
    put32(bytes, directory, countOverride ? countOverride : uint32_t(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const size_t e = directory + 8 + 16 * i;
        put32(bytes, e, entries[i].FTag);
        put32(bytes, e + 8, entries[i].FSize);
        put32(bytes, e + 12, entries[i].FTag == 0x301 && entries[i].FValue == 0 ? nameOffset : entries[i].FValue);
    }
    putText(bytes, nameOffset, name);
    return bytes;
}

}  // namespace KxTest
