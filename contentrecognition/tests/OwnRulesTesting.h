#pragma once
// Helpers of the tests of the recognizers with rules of their own: a byte builder for
// hand-made files and one analysis of a recognizer over exactly those bytes.

#include "ContentRecognition/ContentRecognizer.h"
#include "ContentRecognition/ContentTypeDefinition.h"
#include "Utils/ByteOrder.h"
#include "Utils/DataAccessError.h"

#include "TestView.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace KxOwnRules
{

/// A file under construction; every write grows it as needed.
class Bytes
{
public:
    Bytes() = default;
    explicit Bytes(size_t size, uint8_t filler = 0) : FBytes(size, filler) {}

    Bytes& text(size_t offset, const std::string& text)
    {
        grow(offset + text.size());
        std::memcpy(FBytes.data() + offset, text.data(), text.size());
        return *this;
    }
    Bytes& u8(size_t offset, uint8_t value)
    {
        grow(offset + 1);
        FBytes[offset] = value;
        return *this;
    }
    Bytes& le16(size_t offset, uint16_t value) { return put(offset, 2, [&](uint8_t* p) { Utils::toLittleEndian16(value, p); }); }
    Bytes& be16(size_t offset, uint16_t value) { return put(offset, 2, [&](uint8_t* p) { Utils::toBigEndian16(value, p); }); }
    Bytes& le32(size_t offset, uint32_t value) { return put(offset, 4, [&](uint8_t* p) { Utils::toLittleEndian32(value, p); }); }
    Bytes& be32(size_t offset, uint32_t value) { return put(offset, 4, [&](uint8_t* p) { Utils::toBigEndian32(value, p); }); }
    Bytes& le64(size_t offset, uint64_t value) { return put(offset, 8, [&](uint8_t* p) { Utils::toLittleEndian64(value, p); }); }
    Bytes& fill(size_t offset, size_t length, uint8_t value)
    {
        grow(offset + length);
        std::memset(FBytes.data() + offset, value, length);
        return *this;
    }
    Bytes& append(const std::vector<uint8_t>& bytes)
    {
        FBytes.insert(FBytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    Bytes& resize(size_t size)
    {
        FBytes.resize(size, 0);
        return *this;
    }
    size_t size() const { return FBytes.size(); }

    std::vector<uint8_t> FBytes;

private:
    void grow(size_t size)
    {
        if (FBytes.size() < size)
            FBytes.resize(size, 0);
    }
    template <class Writer>
    Bytes& put(size_t offset, size_t length, Writer writer)
    {
        grow(offset + length);
        writer(FBytes.data() + offset);
        return *this;
    }
};

/// What one analysis gave: the first result's id and size (0 and 0 without a result), or that
/// it ran out of bytes.
struct Outcome
{
    int32_t id = 0;
    uint64_t size = 0;
    bool thrown = false;

    friend bool operator==(const Outcome&, const Outcome&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Outcome& o)
    {
        if (o.thrown)
            return out << "{out of bytes}";
        if (o.id == 0 && o.size == 0)
            return out << "{none}";
        return out << "{id " << o.id << " size " << o.size << "}";
    }
};

inline Outcome found(int32_t id, uint64_t size) { return {id, size, false}; }
inline const Outcome None{};
inline const Outcome OutOfBytes{0, 0, true};

/// Runs the recognizer R over exactly these bytes (one segment, nothing readable behind them)
/// the way the analyzer does: analyzeOnce, which must accept the candidate when the type
/// validates by analysis, then analyzeResultCode.
template <class R>
Outcome analyze(const std::vector<uint8_t>& bytes)
{
    KxCarveTest::TestView view(bytes, 1, uint32_t(std::max<size_t>(bytes.size(), 1)));
    R recognizer(&view);
    Outcome outcome;
    try {
        const bool accepted = recognizer.analyzeOnce();
        if (!accepted && recognizer.definition()->ValidationMethod ==
                             ContentRecognition::EValidationMethod::Analyze)
            return outcome;
        recognizer.analyzeResultCode();
    } catch (const Utils::DataAccessError&) {
        outcome.thrown = true;
        return outcome;
    }
    if (!recognizer.results().empty()) {
        outcome.id = recognizer.results()[0].FFileTypeId;
        outcome.size = recognizer.results()[0].FExtentSet.sum();
    }
    return outcome;
}

template <class R>
Outcome analyze(const Bytes& bytes)
{
    return analyze<R>(bytes.FBytes);
}

inline std::vector<uint8_t> readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace KxOwnRules
