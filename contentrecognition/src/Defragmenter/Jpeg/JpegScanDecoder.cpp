#include "ContentRecognition/Jpeg/JpegScanDecoder.h"

#include "Log/Log.h"
#include "Utils/DataView.h"
#include "Utils/Saturate.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

namespace ContentRecognition::Jpeg
{

std::string hex(uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(value));
    return text;
}

std::string markerName(uint8_t code)
{
    static const char* const sofs[] = {"SOF0", "SOF1", "SOF2", "SOF3", "DHT", "SOF5", "SOF6", "SOF7",
                                       nullptr, "SOF9", "SOF10", "SOF11", "DAC", "SOF13", "SOF14", "SOF15"};
    static const char* const others[] = {"SOI", "EOI", "SOS", "DQT", "DNL", "DRI", "DHP", "EXP"};
    char text[24];
    if (code == 0x01)
        return "TEM";
    if (code >= 0xC0 && code <= 0xCF && sofs[code - 0xC0] != nullptr)
        return sofs[code - 0xC0];
    if (code >= 0xD0 && code <= 0xD7)
        return "RST" + std::to_string(code - 0xD0);
    if (code >= 0xD8 && code <= 0xDF)
        return others[code - 0xD8];
    if (code >= 0xE0 && code <= 0xEF)
        return "APP" + std::to_string(code - 0xE0);
    if (code == 0xF7)
        return "SOF48";
    if (code == 0xF8)
        return "LSE";
    if (code >= 0xF0 && code <= 0xFD)
        return "JPG" + std::to_string(code - 0xF0);
    if (code == 0xFE)
        return "COM";
    std::snprintf(text, sizeof text, "UNDEFINED(%02X)", code);
    return text;
}

bool JpegHuffmanTable::build(const uint8_t* counts, const uint8_t* symbols, uint32_t symbolCount,
                             Class tableClass)
{
    FFast.fill(Entry{});
    FMaxCode.fill(-1);
    FValOffset.fill(0);
    FSymbols.clear();
    FCounts.fill(0);
    uint32_t total = 0;
    for (int i = 0; i < 16; ++i)
        total += counts[i];
    if (total == 0 || total > 256 || total != symbolCount)
        return false;
    uint32_t code = 0;
    uint32_t k = 0;
    for (int length = 1; length <= 16; ++length) {
        const uint32_t count = counts[length - 1];
        FValOffset[length] = static_cast<int32_t>(k) - static_cast<int32_t>(code);
        for (uint32_t i = 0; i < count; ++i, ++code, ++k) {
            if (code >= (1u << length))
                return false;
            if (length <= FastBits) {
                const uint8_t symbol = symbols[k];
                Entry entry{static_cast<uint8_t>(length), symbol, Unsettled, 0};
                const uint32_t run = symbol >> 4;
                const uint32_t size = symbol & 15;
                if (tableClass == Class::Dc) {
                    if (symbol <= 11)
                        entry.FBits = static_cast<uint8_t>(length + symbol);
                } else if (symbol == 0) {
                    entry.FBits = static_cast<uint8_t>(length);
                    entry.FStep = EndOfBlock;
                } else if (size <= 10 && (size != 0 || run == 15)) {
                    entry.FBits = static_cast<uint8_t>(length + size);
                    entry.FStep = static_cast<uint8_t>(run + 1);
                }
                const uint32_t shift = FastBits - length;
                for (uint32_t fill = 0; fill < (1u << shift); ++fill)
                    FFast[(code << shift) | fill] = entry;
            }
        }
        if (count != 0)
            FMaxCode[length] = static_cast<int32_t>(code) - 1;
        code <<= 1;
    }
    FSymbols.assign(symbols, symbols + total);
    std::copy_n(counts, 16, FCounts.begin());
    noteLeastBits(counts, symbols);
    return true;
}

void JpegHuffmanTable::noteLeastBits(const uint8_t* counts, const uint8_t* symbols)
{
    // Symbols the decoder refuses cost nothing here: a block that needs one fails anyway, and
    // a bound too low only makes the gap search's early check weaker.
    constexpr uint32_t None = 1u << 16;
    uint32_t dc = None;
    uint32_t endOfBlock = None;
    uint32_t ac = None;
    uint32_t k = 0;
    for (uint32_t length = 1; length <= 16; ++length) {
        for (uint32_t i = 0; i < counts[length - 1]; ++i, ++k) {
            const uint32_t symbol = symbols[k];
            const uint32_t size = symbol & 15;
            if (symbol <= 11)
                dc = std::min(dc, length + symbol);
            if (symbol == 0)
                endOfBlock = std::min(endOfBlock, length);
            else if (size <= 10 && (size != 0 || symbol >> 4 == 15))
                ac = std::min(ac, length + size);
        }
    }
    FLeastDcBits = dc == None ? 0 : dc;
    FLeastAcBits = std::min(endOfBlock, 4 * ac);
    if (FLeastAcBits >= None)
        FLeastAcBits = 0;
}

void JpegHuffmanTable::decode(uint32_t bits16, uint8_t& symbol, uint8_t& length) const
{
    const Entry fast = FFast[bits16 >> (16 - FastBits)];
    if (fast.FLength != 0) {
        symbol = fast.FSymbol;
        length = fast.FLength;
        return;
    }
    for (int bits = FastBits + 1; bits <= 16; ++bits) {
        const int32_t code = static_cast<int32_t>(bits16 >> (16 - bits));
        if (code <= FMaxCode[bits]) {
            symbol = FSymbols[static_cast<size_t>(FValOffset[bits] + code)];
            length = static_cast<uint8_t>(bits);
            return;
        }
    }
    length = 0;
}

JpegByteSource::JpegByteSource(Utils::DataView& view) : FView(view), FSize(view.size()) {}

bool JpegByteSource::byteAt(uint64_t position, uint8_t& out)
{
    const uint64_t source = toSource(position);
    if (source < position || source >= FSize)
        return noData(position);
    if (FWindow == nullptr || source < FWindowBegin || source >= FWindowEnd) {
        if (source >= FKeptBegin && source - FKeptBegin < FKept.size()) {
            out = FKept[source - FKeptBegin];
            return true;
        }
        FWindow = nullptr;
        const uint64_t segmentStart = FView.segmentStart(source);
        uint64_t begin = segmentStart > source ? source : segmentStart;
        uint64_t end = segmentStart + FView.segmentLength();
        if (end <= source)
            end = source + 1;
        end = std::min(end, FSize);
        const uint8_t* data = FView.getData(begin, static_cast<uint32_t>(end - begin));
        if (data == nullptr) {
            begin = source;
            end = source + 1;
            data = FView.getData(source, 1);
            if (data == nullptr)
                return noData(position);
        }
        FWindow = data;
        FWindowBegin = begin;
        FWindowEnd = end;
    }
    out = FWindow[source - FWindowBegin];
    return true;
}

bool JpegByteSource::noData(uint64_t position) const
{
    // Reads that leave a range out are a gap search's trials: where they find nothing is worth
    // a line.
    if (FVerbose && FHideLength != 0) {
        KX_LOG(Log::llTrace) << "No data at " << Log::kv("Position", hex(position));
    }
    return false;
}

void JpegByteSource::keep(uint64_t begin, uint64_t end)
{
    FKept.clear();
    FKeptBegin = begin;
    end = std::min(end, FSize);
    if (end <= begin || end - begin > (uint64_t(64) << 10))
        return;
    const uint8_t* data = FView.getData(begin, static_cast<uint32_t>(end - begin));
    if (data != nullptr)
        FKept.assign(data, data + (end - begin));
    // The window's bytes may have moved with the read.
    FWindow = nullptr;
}

bool JpegByteSource::stopWithin(uint64_t position, uint64_t length)
{
    const uint64_t end = position + length;
    uint8_t byte = 0;
    while (position < end) {
        uint64_t count = 0;
        const uint8_t* bytes = windowAt(position, count);
        if (bytes == nullptr) {
            if (!byteAt(position, byte))
                return true;
            bytes = windowAt(position, count);
        }
        count = std::min(count, end - position);
        const auto* fill = static_cast<const uint8_t*>(std::memchr(bytes, 0xFF, count));
        if (fill == nullptr) {
            position += count;
            continue;
        }
        position += static_cast<uint64_t>(fill - bytes);
        if (!byteAt(position + 1, byte) || byte != 0)
            return true;
        position += 2;
    }
    return false;
}

template <class Each>
bool JpegByteSource::forPieces(uint64_t position, uint64_t length, Each each)
{
    const uint64_t end = position + length;
    uint8_t byte = 0;
    while (position < end) {
        uint64_t count = 0;
        const uint8_t* bytes = windowAt(position, count);
        if (bytes == nullptr) {
            if (!byteAt(position, byte))
                return false;
            bytes = windowAt(position, count);
            if (bytes == nullptr) {  // a one-byte read outside any window
                bytes = &byte;
                count = 1;
            }
        }
        count = std::min(count, end - position);
        if (!each(bytes, count))
            return false;
        position += count;
    }
    return true;
}

bool JpegByteSource::copy(uint64_t position, uint64_t length, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    return forPieces(position, length, [&](const uint8_t* piece, uint64_t count) {
        bytes.insert(bytes.end(), piece, piece + count);
        return true;
    });
}

bool JpegByteSource::matches(uint64_t position, const std::vector<uint8_t>& bytes)
{
    const uint8_t* expected = bytes.data();
    return forPieces(position, bytes.size(), [&](const uint8_t* piece, uint64_t count) {
        const bool same = std::memcmp(piece, expected, count) == 0;
        expected += count;
        return same;
    });
}

void JpegBitReader::fill()
{
    while (FBits <= 56 && !FStopped) {
        // Bytes other than FF come straight from the source's window, eight at a time while
        // none of them is FF.
        uint64_t count = 0;
        const uint8_t* plain = FSource.windowAt(FNext, count);
        if (count >= 8) {
            uint64_t word = 0;
            std::memcpy(&word, plain, 8);
            const uint64_t inverted = ~word;
            if (((inverted - 0x0101010101010101) & ~inverted & 0x8080808080808080) == 0) {
                if constexpr (std::endian::native == std::endian::little)
                    word = __builtin_bswap64(word);
                const uint32_t bytes = (64 - FBits) / 8;
                FBuffer |= (word & (~uint64_t(0) << (64 - 8 * bytes))) >> FBits;
                FBits += 8 * bytes;
                FStuffed <<= bytes;
                FNext += bytes;
                continue;
            }
        }
        uint64_t taken = 0;
        while (FBits <= 56 && taken < count && plain[taken] != 0xFF) {
            FBuffer |= uint64_t(plain[taken]) << (56 - FBits);
            FBits += 8;
            ++taken;
        }
        if (taken != 0) {
            FStuffed = taken >= 64 ? 0 : FStuffed << taken;
            FNext += taken;
            continue;
        }
        uint8_t byte = 0;
        if (!FSource.byteAt(FNext, byte)) {
            FStopped = true;
            FStopPosition = FNext;
            return;
        }
        bool stuffed = false;
        if (byte == 0xFF) {
            uint64_t at = FNext + 1;
            uint8_t next = 0;
            uint32_t run = 1;
            bool readable = FSource.byteAt(at, next);
            while (readable && next == 0xFF && run <= MaximumFill) {
                ++run;
                readable = FSource.byteAt(++at, next);
            }
            if (!readable || run > MaximumFill || (next == 0 && run > 1)) {
                FStopped = true;
                FStopPosition = FNext;
                return;
            }
            if (next != 0) {
                FStopped = true;
                FStopPosition = FNext;
                FMarker = next;
                return;
            }
            stuffed = true;
        }
        FBuffer |= uint64_t(byte) << (56 - FBits);
        FBits += 8;
        FStuffed = (FStuffed << 1) | (stuffed ? 1 : 0);
        FNext += stuffed ? 2 : 1;
    }
}

void JpegBitReader::setBitPosition(uint64_t bitPosition)
{
    FNext = bitPosition / 8;
    FBuffer = 0;
    FBits = 0;
    FStuffed = 0;
    FStopped = false;
    FMarker = 0;
    fill();
    const uint32_t offset = static_cast<uint32_t>(bitPosition % 8);
    dropBits(std::min(offset, FBits));
}

uint64_t JpegBitReader::bitPosition() const
{
    const uint32_t pending = (FBits + 7) / 8;
    const uint64_t mask = pending >= 64 ? ~uint64_t(0) : (uint64_t(1) << pending) - 1;
    const uint64_t byte = FNext - pending - static_cast<uint64_t>(std::popcount(FStuffed & mask));
    return byte * 8 + (8 - FBits % 8) % 8;
}

bool JpegBitReader::decodeSymbol(const JpegHuffmanTable& table, uint8_t& symbol)
{
    if (FBits < 16)
        fill();
    uint8_t length = 0;
    table.decode(static_cast<uint32_t>(FBuffer >> 48), symbol, length);
    // Bits short of 16 before a stop read as zeros: no code there is the stop's doing.
    if (length == 0)
        return fail(FBits < 16 && FStopped ? EFailure::OutOfBits : EFailure::NoCode);
    if (length > FBits)
        return fail(EFailure::OutOfBits);
    dropBits(length);
    return true;
}

bool JpegBitReader::skip(uint32_t n)
{
    if (FBits < n)
        fill();
    if (FBits < n)
        return false;
    dropBits(n);
    return true;
}

bool JpegBitReader::alignAndTakeMarker(uint8_t code)
{
    // Encoders pad the last byte before a marker with 1-bits.
    const uint32_t pad = FBits % 8;
    if (pad != 0 && (FBuffer >> (64 - pad)) != (uint64_t(1) << pad) - 1)
        return fail(EFailure::NoMarker);
    alignToByte();
    if (FBits == 0)
        fill();
    if (FBits != 0 || !FStopped || FMarker != code)
        return fail(EFailure::NoMarker);
    // The marker's two bytes (and any fill before them) end at the code byte; the reader goes
    // on behind it.
    uint64_t at = FStopPosition;
    uint8_t byte = 0xFF;
    while (byte == 0xFF && FSource.byteAt(++at, byte)) {
    }
    setBitPosition((at + 1) * 8);
    return true;
}

int32_t JpegBitReader::extend(uint32_t bits, uint32_t size)
{
    // A value of size bits: the upper half as it stands, the lower half negative.
    if (size == 0)
        return 0;
    return bits >> (size - 1) ? int32_t(bits) : int32_t(bits) - int32_t((1u << size) - 1);
}

int JpegBitReader::dcCode(const JpegHuffmanTable& dc, int32_t& value)
{
    // At precision 8 a DC difference has at most 11 bits.
    uint8_t symbol = 0;
    if (!decodeSymbol(dc, symbol))
        return -1;
    if (symbol > 11)
        return fail(EFailure::BadSymbol), -1;
    if (FBits < symbol)
        fill();
    if (FBits < symbol)
        return fail(EFailure::OutOfBits), -1;
    value += extend(symbol == 0 ? 0 : static_cast<uint32_t>(FBuffer >> (64 - symbol)), symbol);
    dropBits(symbol);
    return 1;
}

int JpegBitReader::acCode(const JpegHuffmanTable& ac, uint32_t& position)
{
    uint8_t symbol = 0;
    if (!decodeSymbol(ac, symbol))
        return -1;
    if (symbol == 0)
        return 0;
    const uint32_t run = symbol >> 4;
    const uint32_t size = symbol & 15;
    // An AC value has at most 10 bits; size 0 is an end-of-band run (progressive only) unless
    // it is the 16-zero run F0.
    if (size > 10 || (size == 0 && run != 15))
        return fail(EFailure::BadSymbol), -1;
    position += run + 1;
    if (position > 63) {
        FFailedPosition = position;
        return fail(EFailure::PastBlockEnd), -1;
    }
    if (!skip(size))
        return fail(EFailure::OutOfBits), -1;
    return position < 63 ? 1 : 0;
}

bool JpegBitReader::decodeBlock(const JpegHuffmanTable& dc, const JpegHuffmanTable& ac, int32_t& dcValue,
                                int32_t dcLimit)
{
    // The look-up settles codes up to 9 bits with their values in one step while the buffer
    // holds them; everything else (longer codes, symbols that fail, bits running out at a
    // marker, the block's end) goes through the exact code by code path.
    if (FBits < 32)
        fill();
    const JpegHuffmanTable::Entry& first = dc.entry(FBuffer);
    if (first.FBits <= FBits) {
        const uint32_t size = first.FBits - first.FLength;
        if (size != 0)
            dcValue += extend(static_cast<uint32_t>((FBuffer << first.FLength) >> (64 - size)), size);
        FBuffer <<= first.FBits;
        FBits -= first.FBits;
    } else if (dcCode(dc, dcValue) < 0) {
        return false;
    }
    // The DC value is a block's mean: it stays within what the quantizer lets 8-bit samples
    // reach. Foreign data read with the photo's tables walks out of that range.
    if (dcValue > dcLimit || dcValue < -dcLimit)
        return fail(EFailure::DcRange);
    uint32_t position = 0;
    for (;;) {
        if (FBits < 32)
            fill();
        const JpegHuffmanTable::Entry& code = ac.entry(FBuffer);
        const uint32_t next = position + code.FStep;
        if (code.FBits <= FBits) {
            if (next < 63) {
                FBuffer <<= code.FBits;
                FBits -= code.FBits;
                position = next;
                continue;
            }
            if (code.FStep == JpegHuffmanTable::EndOfBlock || next == 63) {
                dropBits(code.FBits);
                return true;
            }
            dropBits(code.FLength);  // past coefficient 63
            FFailedPosition = next;
            return fail(EFailure::PastBlockEnd);
        }
        const int more = acCode(ac, position);
        if (more <= 0)
            return more == 0;
    }
}

JpegScanDecoder::JpegScanDecoder(JpegByteSource& source, const JpegScanParameters& parameters,
                                 JpegTrialBudget* budget)
    : FSource(source), FParameters(parameters), FBudget(budget)
{
    for (const JpegScanComponent& component : FParameters.FComponents)
        FLeastMcuBits += uint64_t(component.FHorizontal) * component.FVertical *
                         (component.FDc->leastDcBits() + component.FAc->leastAcBits());
}

bool JpegScanDecoder::decodeMcu(JpegBitReader& reader, uint64_t index, std::array<int32_t, 4>& dc)
{
    const uint32_t interval = FParameters.FRestartInterval;
    FMarkerFailed = interval != 0 && index != 0 && index % interval == 0 &&
                    !reader.alignAndTakeMarker(static_cast<uint8_t>(0xD0 + ((index / interval - 1) & 7)));
    if (FMarkerFailed)
        return logFailure(reader);
    if (interval != 0 && index % interval == 0)
        dc.fill(0);
    for (size_t c = 0; c < FParameters.FComponents.size(); ++c) {
        const JpegScanComponent& component = FParameters.FComponents[c];
        const uint32_t blocks = component.FHorizontal * component.FVertical;
        for (uint32_t block = 0; block < blocks; ++block) {
            if (!reader.decodeBlock(*component.FDc, *component.FAc, dc[c], component.FDcLimit))
                return logFailure(reader);
        }
    }
    return true;
}

bool JpegScanDecoder::logFailure(const JpegBitReader& reader)
{
    if (!FParameters.FVerbose)
        return false;
    using EFailure = JpegBitReader::EFailure;
    const uint64_t bit = reader.bitPosition();
    const std::string stream = hex(bit / 8) + "." + std::to_string(bit % 8);
    const uint8_t marker = reader.stopped() ? reader.stopMarker() : 0;
    switch (reader.failure()) {
    case EFailure::NoCode:
        KX_LOG_THIS(Log::llTrace) << "Failing: Cycle in table. " << Log::kv("Stream", stream);
        KX_LOG_THIS(Log::llTrace) << "Failing: Could not read next value. " << Log::kv("Stream", stream);
        break;
    case EFailure::BadSymbol:
        KX_LOG_THIS(Log::llTrace) << "Failing: Could not read next value. " << Log::kv("Stream", stream);
        break;
    case EFailure::PastBlockEnd:
        KX_LOG_THIS(Log::llTrace) << "Failing: Invalid count. " << Log::kv("Stream", stream)
                                  << Log::kv("Count", hex(reader.failedPosition()));
        break;
    case EFailure::OutOfBits:
    case EFailure::NoMarker:
        if (marker == 0 && reader.failure() == EFailure::OutOfBits) {
            // An unreadable byte, the data's end or a run of fill bytes too long for a marker.
            KX_LOG_THIS(Log::llTrace) << "Invalid value in bytestream. " << Log::kv("ValueInByteStream", "FFFF");
            KX_LOG_THIS(Log::llTrace) << "Failing: Read failure. " << Log::kv("Stream", stream);
            KX_LOG_THIS(Log::llTrace) << "Failing: Could not read next value. " << Log::kv("Stream", stream);
        } else if (marker != 0) {
            if (marker < 0xD0 || marker > 0xD7) {
                KX_LOG_THIS(Log::llTrace) << "Found non-reset marker in bytestream. "
                                          << Log::kv("ValueInByteStream", hex(0xFF00u | marker));
            }
            KX_LOG_THIS(Log::llTrace) << "Expected RST, got " << markerName(marker);
        }
        break;
    default:
        break;
    }
    KX_LOG_THIS(Log::llTrace) << "Failing: Could not parse component. " << Log::kv("Stream", stream);
    return false;
}

void JpegScanDecoder::recordStart(uint64_t index, uint64_t sourceBitPosition)
{
    FStarts.push_back(McuStart{index, sourceBitPosition, FDc});
    const uint64_t unit = FParameters.FUnit;
    const uint64_t unitStart = sourceBitPosition / 8 / unit * unit;
    // With restart markers the MCUs from the last good one on stay: a search may go back to
    // any unit after it.
    while (FStarts.size() >= 2 && FStarts[1].FBit / 8 < unitStart &&
           (FParameters.FRestartInterval == 0 || FStarts[0].FIndex < FRestartIndex))
        FStarts.pop_front();
}

void JpegScanDecoder::noteDecoded(uint64_t index)
{
    const uint32_t interval = FParameters.FRestartInterval;
    if (interval != 0 && index % interval == 0)
        FRestartIndex = index;
}

bool JpegScanDecoder::endsAtMarker(uint64_t end)
{
    // The entropy-coded data ends where a marker begins (fill bytes FF before its code).
    uint8_t byte = 0;
    if (!FSource.byteAt(end, byte) || byte != 0xFF)
        return false;
    for (uint64_t at = end + 1; at <= end + JpegBitReader::MaximumFill; ++at) {
        if (!FSource.byteAt(at, byte))
            return false;
        if (byte != 0xFF)
            return byte != 0;
    }
    return false;
}

bool JpegScanDecoder::decode(uint64_t begin, uint64_t& end, std::vector<FileLayoutSectionGap>& gaps)
{
    JpegBitReader reader(FSource);
    return decodeWith(reader, begin, end, gaps);
}

bool JpegScanDecoder::decode(JpegMcuReader& reader, uint64_t begin, uint64_t& end,
                             std::vector<FileLayoutSectionGap>& gaps)
{
    return decodeWith(reader, begin, end, gaps);
}

template <class Reader>
bool JpegScanDecoder::decodeWith(Reader& reader, uint64_t begin, uint64_t& end,
                                 std::vector<FileLayoutSectionGap>& gaps)
{
    reader.setBitPosition(begin * 8);
    FStarts.clear();
    FRestartIndex = 0;
    FLastGapEnd = begin;
    FTrials = 0;
    FDecoded = 0;
    FDecodeLimit = Utils::saturatingAdd(Utils::saturatingProduct(FParameters.FMcuCount, DecodesPerScan),
                                        DecodeAllowance);
    FDc.fill(0);
    // The gaps accepted so far, each with the state in which its search began: when the
    // decoding behind a gap fails for good, the search goes on from the trial after it (a
    // trial can pass on foreign data that Huffman tables with a full code space decode).
    std::vector<Choice> choices;
    uint64_t index = 0;
    for (;;) {
        bool failed = false;
        while (index < FParameters.FMcuCount) {
            // Decoding behind an accepted gap counts too: going back re-decodes.
            if (++FDecoded > FDecodeLimit) {
                FFailedMcu = index;
                return false;
            }
            recordStart(index, reader.bitPosition());
            if (decodeMcu(reader, index)) {
                noteDecoded(index);
                ++index;
                continue;
            }
            failed = true;
            break;
        }
        if (!failed) {
            reader.alignToByte();
            end = reader.bitPosition() / 8;
            if (endsAtMarker(end))
                return true;
            // The MCUs are all there but no marker follows: zeros or scan data coded with the
            // same tables decoded as the last MCUs, or a gap accepted on the way was wrong.
            // The last MCU fails as where a marker was missing.
            index = FParameters.FMcuCount - 1;
            FMarkerFailed = true;
        }
        FFailedMcu = index;
        if (FParameters.FMaxGap == 0)
            return false;
        Choice choice{index, reader.bitPosition(), FStarts, FRestartIndex, FLastGapEnd, FMarkerFailed, {}};
        FileLayoutSectionGap gap;
        while (!searchGap(reader, index, gap, choice.FNext)) {
            if (choices.empty() || FTrials > MaximumTrialsBack)
                return false;
            // Back to the latest accepted gap: its search goes on behind it.
            choice = std::move(choices.back());
            choices.pop_back();
            gaps.pop_back();
            index = choice.FIndex;
            reader.setBitPosition(choice.FFailure);
            FStarts = choice.FStarts;
            FRestartIndex = choice.FRestartIndex;
            FLastGapEnd = choice.FLastGapEnd;
            FMarkerFailed = choice.FMarkerFailed;
        }
        // Only the latest gaps are kept, and only while going back is still allowed and the
        // MCU starts to copy are few (one restart interval may hold 65535): memory stays small.
        if (FTrials > MaximumTrialsBack || choice.FStarts.size() > MaximumChoiceStarts) {
            choices.clear();
        } else {
            choices.push_back(std::move(choice));
            if (choices.size() > MaximumChoices)
                choices.erase(choices.begin());
        }
        gaps.push_back(gap);
        FLastGapEnd = gap.offset() + gap.length();
    }
}

template <class Reader>
bool JpegScanDecoder::searchGap(Reader& reader, uint64_t& index, FileLayoutSectionGap& found,
                                Resume& resume)
{
    const uint64_t unit = FParameters.FUnit;
    const uint64_t failing = reader.bitPosition() / 8 + 3;
    const uint64_t gapStart = failing / unit * unit;
    if (FParameters.FVerbose) {
        const uint64_t row = std::max<uint64_t>(FParameters.FMcusPerRow, 1);
        KX_LOG_THIS(Log::llTrace) << "Could not parse MCU, starting search for gap. " << Log::kv("X", index % row)
                                  << Log::kv("Y", index / row);
        KX_LOG_THIS(Log::llTrace) << "Starting search for gap at " << Log::kv("FailingPositionRounded", hex(gapStart))
                                  << Log::kv("FailingPosition", hex(failing));
    }
    // With restart markers a trial must also pass the next marker: scan data of another photo
    // coded with the same tables decodes cleanly for 200 small MCUs, but not onto a marker.
    const uint32_t interval = FParameters.FRestartInterval;
    uint64_t stop = index + TrialMcus;
    if (interval != 0)
        stop = std::max(stop, (index / interval + 1) * interval + 1);
    stop = std::min(FParameters.FMcuCount, stop);
    // A search fails only when no MCU begins before the failing unit.
    if (FStarts.empty() || FStarts.front().FBit / 8 >= gapStart)
        return false;
    Search search{stop, FRestartIndex};
    // Without restart markers the break lies in the failing unit. With them, zeros and scan
    // data coded with the same tables can decode cleanly until the next marker, units after
    // the break: every unit boundary after the last good marker (and after the previous gap)
    // is a gap start too. Where data failed to decode, the failing unit comes first and then
    // the boundaries before it; where only the marker was missing, the earliest comes first,
    // as the MCUs before it are the only ones known good (and marker numbers repeat every 8
    // intervals, so a gap of the photo's own data before the marker could pass).
    const bool fromEarliest = FMarkerFailed;
    uint64_t first = gapStart;
    if (interval != 0) {
        uint64_t lowest = FLastGapEnd;
        for (const McuStart& start : FStarts) {
            if (start.FIndex == search.FRestartIndex) {
                lowest = std::max(lowest, start.FBit / 8);
                break;
            }
        }
        first = std::min(gapStart, (lowest / unit + 1) * unit);
    }
    // A failed trial leaves the MCU starts it decoded behind the gap: each start begins from
    // those of the scan as decoded.
    std::deque<McuStart> decoded;
    if (first < gapStart)
        decoded = FStarts;
    const uint64_t count = (gapStart - first) / unit + 1;
    for (uint64_t k = resume.FStart; k < count && FTrials <= MaximumTrials; ++k) {
        if (k != 0)
            FStarts = decoded;
        const uint64_t start = fromEarliest ? first + k * unit : gapStart - k * unit;
        const uint64_t shortest = k == resume.FStart ? std::max<uint64_t>(resume.FLength, unit) : unit;
        if (tryGapsAt(reader, start, shortest, search, index, found)) {
            resume = Resume{k, found.length() + unit};
            if (FParameters.FVerbose) {
                KX_LOG_THIS(Log::llTrace) << "Found gap: " << Log::kv("FailingPositionRounded", hex(start))
                                          << Log::kv("GapSize", hex(found.length()));
            }
            return true;
        }
    }
    if (FParameters.FVerbose) {
        KX_LOG_THIS(Log::llTrace) << "Couldn't find gap: " << Log::kv("FailingPositionRounded", hex(gapStart));
    }
    FSource.hide(0, 0);
    FRestartIndex = search.FRestartIndex;
    return false;
}

template <class Reader>
bool JpegScanDecoder::tryGapsAt(Reader& reader, uint64_t gapStart, uint64_t shortest,
                                Search& search, uint64_t& index, FileLayoutSectionGap& found)
{
    const uint64_t unit = FParameters.FUnit;
    // Trials decode from the last MCU that begins before the gap.
    auto restart = std::find_if(FStarts.rbegin(), FStarts.rend(),
                                [&](const McuStart& entry) { return entry.FBit / 8 < gapStart; });
    if (restart == FStarts.rend())
        return false;
    const uint64_t restartIndex = restart->FIndex;
    const uint64_t restartBit = restart->FBit;
    const std::array<int32_t, 4> restartDc = restart->FDc;
    const auto toSource = [&](uint64_t bit) { return FSource.toSource(bit / 8) * 8 + bit % 8; };
    // The MCUs after the one a trial starts in must decode before the reader can meet a marker
    // (up to the next restart marker or the search's stop), from the bits before the gap and
    // those after it up to where the reader would stop: where the bytes behind a gap stop the
    // reader too soon for their fewest bits, the trial fails without decoding.
    uint64_t unbroken = search.FStop;
    const uint32_t interval = FParameters.FRestartInterval;
    if (interval != 0)
        unbroken = std::min(unbroken, (restartIndex / interval + 1) * interval);
    const uint64_t needed =
        unbroken > restartIndex + 1 ? (unbroken - restartIndex - 1) * FLeastMcuBits : 0;
    const uint64_t before = gapStart * 8 - restartBit;
    const uint64_t checked = needed > before ? (needed - before + 7) / 8 : 0;
    FSource.keep(restartBit / 8, gapStart);
    // A trial's outcome depends only on the bytes it reads: behind a gap whose bytes up to where
    // the last decoded trial failed (and the reader's look-ahead) equal that trial's, it fails
    // the same way. Free space of a card is zeros, which decode cleanly until a marker is due:
    // without this every gap landing in them decodes the same MCUs again.
    std::vector<uint8_t> failedBehind;

    for (uint64_t gap = shortest; gap < FParameters.FMaxGap; gap += unit) {
        if (gapStart + gap >= FSource.size() || ++FTrials > MaximumTrials || FDecoded >= FDecodeLimit ||
            (FBudget != nullptr && !FBudget->take(gapStart, FParameters.FUnit)))
            return false;
        FSource.hide(gapStart, gap);
        // The first trial decodes whatever comes behind the gap: it alone can fail well before
        // the gap, which ends the trials.
        if (gap != unit && checked != 0 && FSource.stopWithin(gapStart, checked))
            continue;
        if (!failedBehind.empty() && FSource.matches(gapStart, failedBehind))
            continue;
        reader.setBitPosition(restartBit);
        while (!FStarts.empty() && FStarts.back().FIndex >= restartIndex)
            FStarts.pop_back();
        FDc = restartDc;
        FRestartIndex = search.FRestartIndex;
        uint64_t mcu = restartIndex;
        for (; mcu < search.FStop; ++mcu) {
            recordStart(mcu, toSource(reader.bitPosition()));
            ++FDecoded;
            if (!decodeMcu(reader, mcu))
                break;
            noteDecoded(mcu);
        }
        // At the scan's end the data must end at a marker too.
        if (mcu == search.FStop &&
            (mcu < FParameters.FMcuCount || endsAtMarker((reader.bitPosition() + 7) / 8))) {
            const uint64_t resume = toSource(reader.bitPosition());
            FSource.hide(0, 0);
            reader.setBitPosition(resume);
            index = search.FStop;
            found = FileLayoutSectionGap(gap, gapStart, gapStart);
            return true;
        }
        // A restart marker with the right number behind the gap shows the photo goes on there
        // and breaks again before the trial's end (a piece shorter than the trial): the gap
        // is taken and the MCU that failed starts the next search.
        if (mcu < search.FStop && FRestartIndex > restartIndex && FRestartIndex != search.FRestartIndex) {
            const auto marker = std::find_if(FStarts.begin(), FStarts.end(), [&](const McuStart& entry) {
                return entry.FIndex == FRestartIndex;
            });
            if (marker != FStarts.end() && marker->FBit / 8 >= gapStart + gap) {
                const McuStart failing = FStarts.back();
                FStarts.pop_back();
                FSource.hide(0, 0);
                FDc = failing.FDc;
                reader.setBitPosition(failing.FBit);
                index = mcu;
                found = FileLayoutSectionGap(gap, gapStart, gapStart);
                return true;
            }
        }
        if (FParameters.FVerbose && mcu > restartIndex) {
            KX_LOG_THIS(Log::llTrace) << "Test failed after " << (mcu - restartIndex) << " MCUs. "
                                      << Log::kv("GapSize", hex(gap));
        }
        // The bytes behind the gap this trial may have read: up to the failure, the reader's
        // buffer and a fill run it looked at.
        const uint64_t read = reader.bitPosition() / 8 + LookAhead;
        failedBehind.clear();
        if (read > gapStart && read - gapStart <= MaximumRepeatBytes &&
            !FSource.copy(gapStart, read - gapStart, failedBehind))
            failedBehind.clear();
        // A trial that fails well before the gap cannot be mended by a longer gap.
        if (reader.bitPosition() / 8 + unit < gapStart) {
            KX_LOG_THIS(Log::llWarning) << "Unhandled gap search state, failure position changed. "
                                        << Log::kv("FailingPositionRounded", hex(gapStart))
                                        << Log::kv("BytePosition", hex(reader.bitPosition() / 8));
            return false;
        }
    }
    return false;
}

}  // namespace ContentRecognition::Jpeg
