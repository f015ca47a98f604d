#include "ContentRecognizers/ContentRecognizerTapeArchive.h"

#include "ContentRecognition/ContentTypeDefinition.h"
#include "ContentTypeDefinitions.h"
#include "Utils/DataAccessError.h"

#include <algorithm>
#include <cstdint>

namespace ContentRecognition
{

namespace Tar
{
namespace
{

constexpr uint64_t BlockSize = 512;
/// The part of a header block the test reads.
constexpr uint32_t TestedLength = 500;
/// tar writes its output in records of 20 blocks and pads the last one with zeros.
constexpr uint64_t RecordSize = 10240;

struct NumericField
{
    uint32_t offset;
    uint32_t width;
};

/// mode, owner, group, size, modification time, checksum, device major and minor.
constexpr NumericField NumericFields[] = {{100, 8}, {108, 8}, {116, 8}, {124, 12},
                                          {136, 12}, {148, 8}, {329, 8}, {337, 8}};
constexpr NumericField SizeField = {124, 12};

/// Decimal digits up to a NUL, a space or the field's end.
bool fieldPasses(const uint8_t* header, const NumericField& field)
{
    for (uint32_t i = 0; i < field.width; ++i) {
        const uint8_t c = header[field.offset + i];
        if (c == 0 || c == ' ')
            return true;
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

/// The size field read like strtol in base 8 into a signed 32-bit number: leading white space
/// and a sign, octal digits up to the first other character, saturated at the 32-bit range.
int64_t memberSize(const uint8_t* header)
{
    const uint8_t* p = header + SizeField.offset;
    const uint8_t* end = p + SizeField.width;
    while (p != end && (*p == ' ' || (*p >= '\t' && *p <= '\r')))
        ++p;
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-'))
        negative = *p++ == '-';
    int64_t value = 0;
    for (; p != end && *p >= '0' && *p <= '7'; ++p)
        value = std::min<int64_t>(value * 8 + (*p - '0'), int64_t(INT32_MAX) + 1);
    if (negative)
        return -value;
    return std::min<int64_t>(value, INT32_MAX);
}

bool isZeroBlock(const uint8_t* block)
{
    return std::all_of(block, block + BlockSize, [](uint8_t c) { return c == 0; });
}

}  // namespace
}  // namespace Tar

ContentRecognizerTapeArchive::ContentRecognizerTapeArchive(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrTapeArchive))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerTapeArchive::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerTapeArchive>(view);
}

// Follows the member headers. A zero block passes as a header of size 0, and two of them in a
// row end the archive; the zero blocks behind them count up to the end of tar's 10240-byte
// record, no further (what follows on a device is not the archive's).
ErrorCodes::EResult ContentRecognizerTapeArchive::doAnalyze()
{
    using namespace Tar;
    // The member size of a passing header, or -1. A negative size (a sign behind leading
    // blanks) fails too: no member has one.
    auto testHeader = [this](uint64_t offset) -> int64_t {
        const uint8_t* header = getDataOrThrow(offset, TestedLength);
        for (const NumericField& field : NumericFields)
            if (!fieldPasses(header, field))
                return -1;
        return std::max<int64_t>(memberSize(header), -1);
    };

    int64_t size = testHeader(0);
    if (size == -1)
        return ErrorCodes::resOK;
    const uint64_t limit = FDefinition->MaxAllowedSize;
    uint64_t offset = 0;
    bool previousZero = false;
    for (;;) {
        // The size of a passing header is 0 to 2^31 - 1.
        offset += BlockSize + (uint64_t(size) + BlockSize - 1) / BlockSize * BlockSize;
        if (offset > limit)
            return ErrorCodes::resOK;
        size = testHeader(offset);
        if (size == -1)
            break;
        const bool zero = size == 0 && isZeroBlock(getDataOrThrow(offset, BlockSize));
        if (zero && previousZero) {
            offset += BlockSize;
            const uint64_t recordEnd = (offset + RecordSize - 1) / RecordSize * RecordSize;
            try {
                while (offset < recordEnd && isZeroBlock(getDataOrThrow(offset, BlockSize)))
                    offset += BlockSize;
            } catch (const Utils::DataAccessError&) {
                // The padding is cut short by the end of the data.
            }
            break;
        }
        previousZero = zero;
    }
    addResult(FDefinition->FileTypeIds[0], offset, "");
    return ErrorCodes::resOK;
}

}  // namespace ContentRecognition
