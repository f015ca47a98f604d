#pragma once
// A small TIFF writer for the tests: IFDs with chosen entries, laid out bottom-up (write what
// an IFD points to first, then the IFD with the offsets it got back). Out-of-line values go
// in front of the IFD that holds them. Stands in for the tools where a decision needs tags no
// tool writes (0xC5D8, 0x888A, 0x8606) or structures that are broken on purpose.

#include "Utils/ByteOrder.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace KxTest
{

class TiffWriter
{
public:
    struct Entry
    {
        uint16_t FTag = 0;
        uint16_t FType = 0;
        uint32_t FCount = 0;
        std::vector<uint8_t> FValue;  ///< already in the stream's byte order
        bool FRaw = false;            ///< FRawField is stored as the entry's last four bytes
        uint32_t FRawField = 0;
    };

    /// A stream with the four magic bytes ("II*\0", "MM\0*", "IIRO", "IIU\0", ...) and a first
    /// IFD offset that setFirstIFD fills in. With headerless, the magic is any prefix (a maker
    /// note's "OLYMPUS\0II\3\0") and no offset follows.
    explicit TiffWriter(bool littleEndian = true, std::string magic = std::string(),
                        bool headerless = false)
        : FLittle(littleEndian)
    {
        if (magic.empty())
            magic = littleEndian ? std::string("II\x2A\0", 4) : std::string("MM\0\x2A", 4);
        FBytes.assign(magic.begin(), magic.end());
        if (!headerless)
            put32(0);
    }

    bool littleEndian() const { return FLittle; }

    // Entries.
    Entry ascii(uint16_t tag, const std::string& text) const
    {
        Entry e{tag, 2, static_cast<uint32_t>(text.size() + 1), {}};
        e.FValue.assign(text.begin(), text.end());
        e.FValue.push_back(0);
        return e;
    }
    Entry shorts(uint16_t tag, std::initializer_list<uint32_t> values) const
    {
        Entry e{tag, 3, static_cast<uint32_t>(values.size()), {}};
        for (uint32_t v : values)
            append16(e.FValue, static_cast<uint16_t>(v));
        return e;
    }
    Entry longs(uint16_t tag, std::vector<uint32_t> values, uint16_t type = 4) const
    {
        Entry e{tag, type, static_cast<uint32_t>(values.size()), {}};
        for (uint32_t v : values)
            append32(e.FValue, v);
        return e;
    }
    Entry rational(uint16_t tag, uint32_t numerator, uint32_t denominator, uint16_t type = 5) const
    {
        Entry e{tag, type, 1, {}};
        append32(e.FValue, numerator);
        append32(e.FValue, denominator);
        return e;
    }
    Entry bytes(uint16_t tag, std::vector<uint8_t> value, uint16_t type = 7) const
    {
        Entry e{tag, type, static_cast<uint32_t>(value.size()), std::move(value)};
        return e;
    }
    /// An entry written exactly as given, whatever its type and count claim.
    Entry raw(uint16_t tag, uint16_t type, uint32_t count, uint32_t field) const
    {
        Entry e{tag, type, count, {}};
        e.FRaw = true;
        e.FRawField = field;
        return e;
    }

    /// Writes the entries' long values, then the IFD (count, entries, next link); returns its
    /// offset.
    uint32_t ifd(const std::vector<Entry>& entries, uint32_t next = 0)
    {
        std::vector<uint32_t> fields;
        for (const Entry& e : entries)
        {
            if (e.FRaw)
                fields.push_back(e.FRawField);
            else if (e.FValue.size() > 4)
            {
                align();
                fields.push_back(static_cast<uint32_t>(FBytes.size()));
                FBytes.insert(FBytes.end(), e.FValue.begin(), e.FValue.end());
            }
            else
            {
                uint8_t inlineValue[4] = {};
                std::memcpy(inlineValue, e.FValue.data(), e.FValue.size());
                fields.push_back(FLittle ? Utils::fromLittleEndian32(inlineValue)
                                         : Utils::fromBigEndian32(inlineValue));
            }
        }
        align();
        const auto at = static_cast<uint32_t>(FBytes.size());
        put16(static_cast<uint16_t>(entries.size()));
        for (size_t i = 0; i < entries.size(); ++i)
        {
            put16(entries[i].FTag);
            put16(entries[i].FType);
            put32(entries[i].FCount);
            put32(fields[i]);
        }
        put32(next);
        return at;
    }

    /// Appends raw bytes (image data, an embedded stream); returns where they start.
    uint32_t append(const std::vector<uint8_t>& data)
    {
        const auto at = static_cast<uint32_t>(FBytes.size());
        FBytes.insert(FBytes.end(), data.begin(), data.end());
        return at;
    }
    uint32_t append(const std::string& text) { return append(std::vector<uint8_t>(text.begin(), text.end())); }
    /// Zero bytes up to the given size.
    void padTo(size_t size)
    {
        if (FBytes.size() < size)
            FBytes.resize(size, 0);
    }

    void setFirstIFD(uint32_t offset) { patch32(4, offset); }
    void patch16(size_t at, uint16_t value)
    {
        FLittle ? Utils::toLittleEndian16(value, &FBytes[at]) : Utils::toBigEndian16(value, &FBytes[at]);
    }
    void patch32(size_t at, uint32_t value)
    {
        FLittle ? Utils::toLittleEndian32(value, &FBytes[at]) : Utils::toBigEndian32(value, &FBytes[at]);
    }
    /// The position of an IFD's next link.
    uint32_t linkOf(uint32_t ifd) const
    {
        const uint16_t count = FLittle ? Utils::fromLittleEndian16(&FBytes[ifd])
                                       : Utils::fromBigEndian16(&FBytes[ifd]);
        return ifd + 2 + 12 * count;
    }

    uint32_t size() const { return static_cast<uint32_t>(FBytes.size()); }
    const std::vector<uint8_t>& data() const { return FBytes; }

private:
    void align()
    {
        if (FBytes.size() % 2)
            FBytes.push_back(0);
    }
    void put16(uint16_t v) { append16(FBytes, v); }
    void put32(uint32_t v) { append32(FBytes, v); }
    void append16(std::vector<uint8_t>& out, uint16_t v) const
    {
        uint8_t b[2];
        FLittle ? Utils::toLittleEndian16(v, b) : Utils::toBigEndian16(v, b);
        for (uint8_t byte : b)
            out.push_back(byte);
    }
    void append32(std::vector<uint8_t>& out, uint32_t v) const
    {
        uint8_t b[4];
        FLittle ? Utils::toLittleEndian32(v, b) : Utils::toBigEndian32(v, b);
        for (uint8_t byte : b)
            out.push_back(byte);
    }

    bool FLittle;
    std::vector<uint8_t> FBytes;
};

}  // namespace KxTest
