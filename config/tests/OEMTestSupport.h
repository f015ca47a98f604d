/*
 * Provides in-memory streams, a small byte notation and structural comparison for testing OEM data
 * without files. The sink can be told to run full and the source records the size of requests, so
 * tests can provoke short writes and check how much a reader asks for at once. Trees are compared
 * by walking both in step, with payloads compared by kind. The helpers are inline because the
 * header may be included in several test sources of one program.
 */
#pragma once
// Helpers of the OEM tests: byte sinks and sources, hex fixtures and a tree comparison.

#include "OEM/Group.h"
#include "OEM/TypedValue.h"
#include "Utils/SequentialInStream.h"
#include "Utils/SequentialOutStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace OEMTest
{

/// Collects what is written; takes at most FLimit bytes in total, then writes fall short.
class ByteSink : public Utils::SequentialOutStream
{
public:
    uint32_t write(const void* buffer, uint32_t count) override
    {
        // Clips to the space left: with FLimit at 10 and 8 bytes held, a request for 5 takes 2.
        // The subtraction is unsigned, so FLimit must not be set below the number of bytes already
        // held.
        const uint32_t taken = static_cast<uint32_t>(std::min<uint64_t>(count, FLimit - FBytes.size()));
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        FBytes.insert(FBytes.end(), bytes, bytes + taken);
        return taken;
    }
    bool canWrite() override { return true; }

    std::vector<uint8_t> FBytes;
    // The default is the largest 64-bit value, in effect no limit.
    uint64_t FLimit = ~uint64_t(0);
};

/// Reads a byte vector and remembers the largest single request.
class ByteSource : public Utils::SequentialInStream
{
public:
    explicit ByteSource(std::vector<uint8_t> bytes) : FBytes(std::move(bytes)) {}
    bool hasMore() override { return FPosition < FBytes.size(); }
    uint32_t read(void* buffer, uint32_t count) override
    {
        // Records the size asked for, not the size delivered, so an oversized request shows even
        // when the source is nearly empty. Skips are not recorded.
        FLargestRequest = std::max(FLargestRequest, count);
        const uint32_t taken = static_cast<uint32_t>(std::min<uint64_t>(count, FBytes.size() - FPosition));
        // An empty vector may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (taken > 0)
            std::memcpy(buffer, FBytes.data() + FPosition, taken);
        FPosition += taken;
        return taken;
    }
    uint32_t skip(uint32_t count) override
    {
        const uint32_t passed = static_cast<uint32_t>(std::min<uint64_t>(count, FBytes.size() - FPosition));
        FPosition += passed;
        return passed;
    }

    std::vector<uint8_t> FBytes;
    size_t FPosition = 0;
    uint32_t FLargestRequest = 0;
};

/// Bytes from a text of hex pairs and 'quoted' ASCII runs: "'ZVGB' 00 03 'abc'".
inline std::vector<uint8_t> bytes(const std::string& text)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        // The cast is needed because isspace is undefined for negative values, which a plain char
        // above 0x7F can have.
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '\'') {
            const size_t end = text.find('\'', i + 1);
            out.insert(out.end(), text.begin() + static_cast<std::ptrdiff_t>(i + 1),
                       text.begin() + static_cast<std::ptrdiff_t>(end));
            i = end + 1;
        } else {
            // stoul throws if the text does not start with a number, so a typing error such as
            // "GG" ends the test.
            out.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
            i += 2;
        }
    }
    return out;
}

inline std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

/// The payloads are equal, floating-point numbers by bit pattern.
inline bool samePayload(const OEM::TypedValue& a, const OEM::TypedValue& b)
{
    if (a.kind() != b.kind())
        return false;
    switch (a.kind()) {
    case OEM::vkBool: return a.asBool() == b.asBool();
    case OEM::vkInt32: return a.asInt32() == b.asInt32();
    case OEM::vkInt64: return a.asInt64() == b.asInt64();
    // Comparing bits makes a NaN equal to an identical NaN and keeps 0.0 apart from -0.0; the ==
    // operator would do the opposite in both cases.
    case OEM::vkFloat: return std::bit_cast<uint32_t>(a.asFloat()) == std::bit_cast<uint32_t>(b.asFloat());
    case OEM::vkDouble: return std::bit_cast<uint64_t>(a.asDouble()) == std::bit_cast<uint64_t>(b.asDouble());
    case OEM::vkString: return a.asString() == b.asString();
    case OEM::vkStringList:
        if (a.listCount() != b.listCount() || a.selectedIndex() != b.selectedIndex())
            return false;
        for (int32_t i = 0; i < a.listCount(); ++i)
            if (a.listItem(i) != b.listItem(i))
                return false;
        return true;
    case OEM::vkBlob:
        return a.blobSize() == b.blobSize() &&
               (a.blobSize() == 0 || std::memcmp(a.blobData(), b.blobData(), a.blobSize()) == 0);
    }
    // Reached for a kind without a case above, so a newly added kind compares unequal until it
    // gets one.
    return false;
}

/// Names, types, payloads, order and parent links of two trees are the same.
inline ::testing::AssertionResult sameTree(const OEM::Group& a, const OEM::Group& b)
{
    // Pairs of groups still to be compared. The parents of the two starting groups are not looked
    // at, so a detached copy can match its source.
    std::vector<std::pair<const OEM::Group*, const OEM::Group*>> pending{{&a, &b}};
    while (!pending.empty()) {
        const auto [x, y] = pending.back();
        pending.pop_back();
        const std::string where = x->getPath();
        if (x->getName() != y->getName() || x->getType() != y->getType())
            return ::testing::AssertionFailure() << "group differs at " << where;
        // Has to come before the loops: they take x's counts as bounds and index y with them.
        if (x->groupCount() != y->groupCount() || x->valueCount() != y->valueCount())
            return ::testing::AssertionFailure() << "counts differ at " << where;
        for (int32_t i = 0; i < x->valueCount(); ++i) {
            const OEM::Value& u = x->valueAt(i);
            const OEM::Value& v = y->valueAt(i);
            if (u.getName() != v.getName() || u.getType() != v.getType() || !samePayload(u.getValue(), v.getValue()))
                return ::testing::AssertionFailure() << "value " << i << " differs at " << where;
            // Only the links of the second tree are checked, and against its own groups, so pass
            // the copy or the reloaded tree as b.
            if (v.getParent() != y)
                return ::testing::AssertionFailure() << "value " << i << " has a wrong parent at " << where;
        }
        for (int32_t i = 0; i < x->groupCount(); ++i) {
            if (&y->groupAt(i).parent() != y)
                return ::testing::AssertionFailure() << "child " << i << " has a wrong parent at " << where;
            pending.emplace_back(&x->groupAt(i), &y->groupAt(i));
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace OEMTest
