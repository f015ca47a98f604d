#include "ContentRecognizers/ContentRecognizerScratch1.h"

#include "ContentRecognition/ContentTypeDefinition.h"
#include "ContentTypeDefinitions.h"
#include "Log/Log.h"
#include "Utils/ByteOrder.h"
#include "Utils/DataView.h"

#include <array>
#include <cstring>

namespace ContentRecognition
{

namespace Scratch
{
namespace
{

constexpr uint64_t HeaderSize = 14;
constexpr char ObjectStoreMagic[] = "ObjS\x01Stch\x01";
constexpr uint64_t FileAlignment = 512;

/// What follows a tag byte.
struct FieldBody
{
    bool valid = true;
    uint8_t bytes = 0;        ///< fixed bytes behind the tag
    uint8_t counted = 0;      ///< a 32-bit count follows, then count x this many bytes
    uint8_t nested = 0;       ///< this many fields follow
    uint8_t countedNested = 0;  ///< a 32-bit count follows, then count x this many fields
};

constexpr std::array<FieldBody, 256> makeFieldBodies()
{
    std::array<FieldBody, 256> t{};
    for (FieldBody& body : t)
        body.valid = false;
    auto set = [&t](int tag, FieldBody body) { t[tag] = body; };
    for (int tag : {1, 2, 3})
        set(tag, {});
    for (int tag : {4, 6, 7, 30})
        set(tag, {true, 4});
    set(5, {true, 2});
    set(8, {true, 8});
    for (int tag : {9, 10, 11, 14})
        set(tag, {true, 0, 1});
    set(12, {true, 0, 2});
    set(13, {true, 0, 4});
    for (int tag : {20, 21, 22, 23})
        set(tag, {true, 0, 0, 0, 1});
    for (int tag : {24, 25})
        set(tag, {true, 0, 0, 0, 2});
    set(31, {true, 5});
    set(32, {true, 0, 0, 2});
    set(33, {true, 0, 0, 4});
    set(34, {true, 0, 0, 5});
    set(35, {true, 0, 0, 6});
    set(99, {true, 3});
    return t;
}

constexpr std::array<FieldBody, 256> FieldBodies = makeFieldBodies();
/// Tags from here on are user-class objects: a version byte, a field count, the fields.
constexpr uint8_t FirstObjectTag = 100;

}  // namespace
}  // namespace Scratch

ContentRecognizerScratch1::ContentRecognizerScratch1(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrScratch1))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerScratch1::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerScratch1>(view);
}

// Iterative, with an explicit stack of the fields still to skip on each open level, so a
// deeply nested (hostile) graph costs no call stack.
bool ContentRecognizerScratch1::skipField(uint64_t& position)
{
    using namespace Scratch;
    const uint64_t limit = FDefinition->MaxAllowedSize;
    std::array<uint64_t, MaxNesting + 1> left;
    uint32_t levels = 1;
    left[0] = 1;
    while (levels != 0) {
        if (left[levels - 1] == 0) {
            --levels;
            continue;
        }
        --left[levels - 1];
        if (position > limit)
            return false;

        const uint8_t tag = *getDataOrThrow(position, 1);
        KX_LOG_THIS(Log::llDebug) << "Processing " << unsigned(tag) << " at " << std::hex
                                  << position << " " << FView->absolutePosition(position);
        uint64_t fields = 0;
        if (tag >= FirstObjectTag) {
            fields = *getDataOrThrow(position + 2, 1);
            position += 3;
        } else {
            const FieldBody& body = FieldBodies[tag];
            if (!body.valid)
                return false;
            position += 1 + body.bytes;
            fields = body.nested;
            if (body.counted != 0 || body.countedNested != 0) {
                const uint64_t count = Utils::fromBigEndian32(getDataOrThrow(position, 4));
                position += 4 + count * body.counted;
                fields = count * body.countedNested;
            }
        }
        if (fields != 0) {
            if (levels > MaxNesting)
                return false;
            left[levels++] = fields;
        }
    }
    return position <= limit;
}

ErrorCodes::EResult ContentRecognizerScratch1::doAnalyze()
{
    using namespace Scratch;
    // "ScratchV02", then the length of the information block behind the 14-byte header.
    const uint64_t store = HeaderSize + Utils::fromBigEndian32(getDataOrThrow(10, 4));
    const uint8_t* storeHeader = getDataOrThrow(store, 14);
    if (std::memcmp(storeHeader, ObjectStoreMagic, 10) != 0)
        return ErrorCodes::resOK;
    const uint32_t objects = Utils::fromBigEndian32(storeHeader + 10);
    uint64_t position = store + 14;
    for (uint32_t i = 0; i < objects; ++i)
        if (!skipField(position))
            return ErrorCodes::resOK;
    const uint64_t size = (position + FileAlignment - 1) / FileAlignment * FileAlignment;
    addResult(FileInf::ftSB, size, "");
    return ErrorCodes::resOK;
}

}  // namespace ContentRecognition
