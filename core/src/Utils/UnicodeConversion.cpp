/*
 * Converts text between UTF-8, UTF-16 and UTF-32 and checks it for validity. The Unicode functions
 * take a source cursor by reference and wrap the target, a bounded buffer or a growing string, in
 * a sink; a shared loop for the source encoding then moves characters until the input ends, the
 * target is full or a character is refused. On a stop the cursor is left at the character that was
 * not converted. The buffer functions wrap the cursor forms and report how much was written, while
 * the string-returning functions drop the status and return what was converted. Wide text is read
 * as UTF-32.
 */
#include "Utils/UnicodeConversion.h"

#include <cwchar>

namespace Utils
{
namespace Unicode
{
namespace
{

// Number of trailing bytes announced by a lead byte. 0xF8-0xFF announce 4 and 5, which the
// legality check rejects.
constexpr uint8_t kTrailingBytes[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5,
};

// Subtracted after accumulating a sequence (value = value << 6 + byte, for every byte); this
// removes the lead-byte prefix and the continuation markers in one step.
constexpr uint32_t kOffsets[6] = {0x00000000, 0x00003080, 0x000E2080,
                                  0x03C82080, 0xFA082080, 0x82082080};

// ORed into the lead byte, indexed by the sequence length.
constexpr uint8_t kLeadPrefix[7] = {0x00, 0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};

bool isSurrogate(char32_t c) { return c >= kHighSurrogateFirst && c <= kLowSurrogateLast; }
bool isHighSurrogate(char32_t c) { return c >= kHighSurrogateFirst && c <= kHighSurrogateLast; }
bool isLowSurrogate(char32_t c) { return c >= kLowSurrogateFirst && c <= kLowSurrogateLast; }

// One UTF-8 sequence of `length` bytes (1 + trailing bytes of its lead) is legal.
bool isLegalUTF8(const unsigned char* s, size_t length)
{
    // Lengths 5 and 6, announced by the leads F8 to FF, are refused here; the switch has no case
    // for them and would let them pass.
    if (length < 1 || length > 4)
        return false;
    // Each length falls through to the shorter ones, so bytes are tested from the last back to the
    // lead. All of them must be readable, which decodeUTF8 and startsWithValidUTF8 check first.
    switch (length) {
    case 4:
        if (s[3] < 0x80 || s[3] > 0xBF)
            return false;
        [[fallthrough]];
    case 3:
        if (s[2] < 0x80 || s[2] > 0xBF)
            return false;
        [[fallthrough]];
    case 2: {
        const unsigned char a = s[1];
        if (a > 0xBF)
            return false;
        // The limits of the second byte depend on the lead. E0 80 80 would spell U+0000 in three
        // bytes, so E0 needs A0 or more, and F0 needs 90 or more for the same reason. The general
        // upper limit BF was tested above; ED and F4 lower it.
        switch (s[0]) {
        case 0xE0: if (a < 0xA0) return false; break;
        case 0xED: if (a > 0x9F) return false; break;  // encoded surrogates
        case 0xF0: if (a < 0x90) return false; break;
        case 0xF4: if (a > 0x8F) return false; break;  // above U+10FFFF
        default: if (a < 0x80) return false; break;
        }
        [[fallthrough]];
    }
    case 1:
        if (s[0] >= 0x80 && s[0] < 0xC2)  // stray continuation bytes, overlong 2-byte forms
            return false;
        if (s[0] > 0xF4)
            return false;
    }
    return true;
}

// Targets: a bounded buffer or a growing string. room(n) tells whether n more units fit.
template <typename Unit>
struct BufferSink
{
    // A reference to the caller's pointer, so each put also moves the caller's target;
    // convertBuffer gets its written count from that.
    Unit*& FCursor;
    Unit* FEnd;
    // put does not check the end, so the loops ask for the room of a whole character first. A
    // surrogate pair or a UTF-8 sequence is therefore not written in part.
    bool room(size_t n) const { return static_cast<size_t>(FEnd - FCursor) >= n; }
    void put(char32_t unit) { *FCursor++ = static_cast<Unit>(unit); }
};

// Appends behind what the string already holds. Since room is always true, the append functions
// cannot end with crTargetExhausted.
template <typename String>
struct StringSink
{
    String& FText;
    bool room(size_t) const { return true; }
    void put(char32_t unit) { FText.push_back(static_cast<typename String::value_type>(unit)); }
};

// UTF-8 in, one code point at a time, to a sink of 16-bit (wide16) or 32-bit units.
template <bool wide16, typename Sink>
EConversionResult decodeUTF8(const unsigned char*& source, const unsigned char* sourceEnd,
                             Sink& sink, EConversionMode mode)
{
    EConversionResult result = crOK;
    while (source < sourceEnd) {
        const unsigned trailing = kTrailingBytes[*source];
        // Must come before isLegalUTF8, which reads the announced bytes. With only E2 82 left,
        // trailing is 2 and 2 < 3, so the loop stops with the cursor still on E2 and can resume
        // there once more bytes are available.
        if (static_cast<size_t>(sourceEnd - source) < trailing + 1u) {
            result = crSourceExhausted;
            break;
        }
        // Illegal bytes stop the loop in both modes; lenient does not skip or replace them. The
        // cursor stays on the first byte of the sequence.
        if (!isLegalUTF8(source, trailing + 1)) {
            result = crSourceIllegal;
            break;
        }
        const unsigned char* start = source;
        uint32_t value = 0;
        // This moves the cursor, so each later stop has to reset it to start. For E2 82 AC the sum
        // is 0xE412C, and subtracting 0xE2080 leaves 0x20AC.
        for (unsigned i = 0; i <= trailing; ++i)
            value = (value << 6) + *source++;
        value -= kOffsets[trailing];

        // wide16 is true for UTF-16 targets. A 32-bit unit holds the whole value, so UTF-32
        // targets take this branch even above 0xFFFF.
        if (value <= 0xFFFF || !wide16) {
            if (!sink.room(1)) {
                source = start;
                result = crTargetExhausted;
                break;
            }
            // Unreachable for legal sequences; kept so that the lenient rule is total.
            if (isSurrogate(value) || value > kMaxCodePoint) {
                if (mode == cmStrict) {
                    source = start;
                    result = crSourceIllegal;
                    break;
                }
                value = kReplacementCharacter;
            }
            sink.put(value);
        } else if (value > kMaxCodePoint) {
            if (mode == cmStrict) {
                source = start;
                result = crSourceIllegal;
                break;
            }
            if (!sink.room(1)) {
                source = start;
                result = crTargetExhausted;
                break;
            }
            sink.put(kReplacementCharacter);
        } else {
            if (!sink.room(2)) {
                source = start;
                result = crTargetExhausted;
                break;
            }
            // Leaves 20 bits, ten for each half: U+1F600 becomes 0xF600, which splits into 0x3D
            // and 0x200 and is written as D83D DE00.
            value -= 0x10000;
            sink.put((value >> 10) + kHighSurrogateFirst);
            sink.put((value & 0x3FF) + kLowSurrogateFirst);
        }
    }
    return result;
}

// Number of UTF-8 bytes for a code point; values above U+10FFFF are not handled here.
unsigned utf8Length(char32_t c)
{
    // 7, 11 and 16 payload bits fit in 1, 2 and 3 bytes. Surrogates count as 3, so the lenient
    // conversions to UTF-8 can write them like other values.
    if (c < 0x80)
        return 1;
    if (c < 0x800)
        return 2;
    if (c < 0x10000)
        return 3;
    return 4;
}

// Writes the bytes from the last to the first, the lead byte with its length prefix.
template <typename Sink>
void encodeUTF8(char32_t c, unsigned length, Sink& sink)
{
    // The length must be 1 to 4 and match utf8Length(c): zero would wrap length - 1, and too small
    // a length would leave bits of c that spill into the lead byte's prefix.
    unsigned char bytes[4];
    for (unsigned i = length - 1; i > 0; --i) {
        // Keeps the low six bits and sets the continuation marker. U+20AC with length 3 gives AC,
        // then 82, and the remaining 2 ORed with E0 makes the lead E2.
        bytes[i] = static_cast<unsigned char>((c | 0x80) & 0xBF);
        c >>= 6;
    }
    bytes[0] = static_cast<unsigned char>(c | kLeadPrefix[length]);
    for (unsigned i = 0; i < length; ++i)
        sink.put(bytes[i]);
}

// Reads one UTF-16 character. Returns false (with `result` set and the cursor unchanged) when
// the conversion has to stop at it.
bool readUTF16(const char16_t*& source, const char16_t* sourceEnd, EConversionMode mode,
               char32_t& value, EConversionResult& result)
{
    // The first read is unconditional, so the caller must have checked that at least one unit is
    // left.
    const char16_t* start = source;
    char32_t c = *source++;
    if (isHighSurrogate(c)) {
        // A high surrogate as the last unit stops both modes, because its partner could still
        // follow in the next piece of input.
        if (source == sourceEnd) {
            source = start;
            result = crSourceExhausted;
            return false;
        }
        const char32_t low = *source;
        if (isLowSurrogate(low)) {
            // D83D DE00 gives (0x3D << 10) + 0x200 + 0x10000 = 0x1F600.
            c = ((c - kHighSurrogateFirst) << 10) + (low - kLowSurrogateFirst) + 0x10000;
            ++source;
        } else if (mode == cmStrict) {
            source = start;
            result = crSourceIllegal;
            return false;
        }
    } else if (mode == cmStrict && isLowSurrogate(c)) {
        source = start;
        result = crSourceIllegal;
        return false;
    }
    // Lenient mode also gets here with a lone surrogate, which is passed on unchanged. The unit
    // after a lone high one has not been consumed and is read by the next call.
    value = c;
    return true;
}

// How a code point read from UTF-16 goes out: as UTF-8 bytes, or as one UTF-32 unit.
struct ToUTF8
{
    static unsigned length(char32_t c) { return utf8Length(c); }
    template <typename Sink>
    static void put(char32_t c, unsigned length, Sink& sink) { encodeUTF8(c, length, sink); }
};

struct ToUTF32
{
    static unsigned length(char32_t) { return 1; }
    template <typename Sink>
    static void put(char32_t c, unsigned, Sink& sink) { sink.put(c); }
};

// The loop for UTF-16 input; Encoding decides the output form and Sink the destination. When
// readUTF16 refuses a character it has already set the result and restored the cursor.
template <typename Encoding, typename Sink>
EConversionResult convertUTF16(const char16_t*& source, const char16_t* sourceEnd, Sink& sink,
                               EConversionMode mode)
{
    EConversionResult result = crOK;
    while (source < sourceEnd) {
        const char16_t* start = source;
        char32_t c;
        if (!readUTF16(source, sourceEnd, mode, c, result))
            break;
        const unsigned length = Encoding::length(c);
        if (!sink.room(length)) {
            // readUTF16 has moved past one or two units; going back keeps a character that did not
            // fit for the next call.
            source = start;
            result = crTargetExhausted;
            break;
        }
        Encoding::put(c, length, sink);
    }
    return result;
}

// The source moves only after room is known, so no stop needs a rewind. Lenient mode writes a
// surrogate as three bytes, for example D800 as ED A0 80, a form that decodeUTF8 refuses.
template <typename Sink>
EConversionResult encodeUTF32toUTF8(const char32_t*& source, const char32_t* sourceEnd,
                                    Sink& sink, EConversionMode mode)
{
    EConversionResult result = crOK;
    while (source < sourceEnd) {
        char32_t c = *source;
        if (mode == cmStrict && isSurrogate(c)) {
            result = crSourceIllegal;
            break;
        }
        unsigned length;
        bool illegal = false;
        if (c > kMaxCodePoint) {
            // Written as U+FFFD in both modes; the conversion goes on but reports it.
            c = kReplacementCharacter;
            length = 3;
            illegal = true;
        } else {
            length = utf8Length(c);
        }
        if (!sink.room(length)) {
            result = crTargetExhausted;
            break;
        }
        ++source;
        // Set once the replacement is sure to be written, and kept while the loop goes on, so
        // valid text after it still ends in crSourceIllegal. Running out of room later changes the
        // result to crTargetExhausted.
        if (illegal)
            result = crSourceIllegal;
        encodeUTF8(c, length, sink);
    }
    return result;
}

// Unlike the loop for UTF-8 output, lenient mode replaces surrogates too, since a lone one would
// be malformed UTF-16. A lenient replacement is not reported in the result.
template <typename Sink>
EConversionResult encodeUTF32toUTF16(const char32_t*& source, const char32_t* sourceEnd,
                                     Sink& sink, EConversionMode mode)
{
    EConversionResult result = crOK;
    while (source < sourceEnd) {
        // Asked before the value is looked at, so a full target with input left gives
        // crTargetExhausted even where strict mode would write nothing for the next value.
        if (!sink.room(1)) {
            result = crTargetExhausted;
            break;
        }
        const char32_t c = *source;
        if (c <= 0xFFFF) {
            if (isSurrogate(c)) {
                if (mode == cmStrict) {
                    result = crSourceIllegal;
                    break;
                }
                sink.put(kReplacementCharacter);
            } else {
                sink.put(c);
            }
            ++source;
        } else if (c > kMaxCodePoint) {
            // Strict reports it and writes nothing; both modes go on.
            if (mode == cmStrict)
                result = crSourceIllegal;
            else
                sink.put(kReplacementCharacter);
            ++source;
        } else {
            // The check at the top covered one unit, but a pair needs two. The source has not
            // moved yet, so the character is kept for the next call.
            if (!sink.room(2)) {
                result = crTargetExhausted;
                break;
            }
            const char32_t v = c - 0x10000;
            sink.put((v >> 10) + kHighSurrogateFirst);
            sink.put((v & 0x3FF) + kLowSurrogateFirst);
            ++source;
        }
    }
    return result;
}

}  // namespace

// On return both cursors stand behind the last converted character, so a caller can pass a fresh
// buffer or more input and continue from there.
EConversionResult utf8ToUTF16(const unsigned char*& source, const unsigned char* sourceEnd,
                              char16_t*& target, char16_t* targetEnd, EConversionMode mode)
{
    BufferSink<char16_t> sink{target, targetEnd};
    return decodeUTF8<true>(source, sourceEnd, sink, mode);
}

EConversionResult utf8ToUTF32(const unsigned char*& source, const unsigned char* sourceEnd,
                              char32_t*& target, char32_t* targetEnd, EConversionMode mode)
{
    BufferSink<char32_t> sink{target, targetEnd};
    return decodeUTF8<false>(source, sourceEnd, sink, mode);
}

EConversionResult utf16ToUTF8(const char16_t*& source, const char16_t* sourceEnd,
                              unsigned char*& target, unsigned char* targetEnd,
                              EConversionMode mode)
{
    BufferSink<unsigned char> sink{target, targetEnd};
    return convertUTF16<ToUTF8>(source, sourceEnd, sink, mode);
}

EConversionResult utf16ToUTF32(const char16_t*& source, const char16_t* sourceEnd,
                               char32_t*& target, char32_t* targetEnd, EConversionMode mode)
{
    BufferSink<char32_t> sink{target, targetEnd};
    return convertUTF16<ToUTF32>(source, sourceEnd, sink, mode);
}

EConversionResult utf32ToUTF8(const char32_t*& source, const char32_t* sourceEnd,
                              unsigned char*& target, unsigned char* targetEnd,
                              EConversionMode mode)
{
    BufferSink<unsigned char> sink{target, targetEnd};
    return encodeUTF32toUTF8(source, sourceEnd, sink, mode);
}

EConversionResult utf32ToUTF16(const char32_t*& source, const char32_t* sourceEnd,
                               char16_t*& target, char16_t* targetEnd, EConversionMode mode)
{
    BufferSink<char16_t> sink{target, targetEnd};
    return encodeUTF32toUTF16(source, sourceEnd, sink, mode);
}

// The mode passed on makes no difference here, as legal sequences hold neither surrogates nor
// values above U+10FFFF. On illegal bytes the text before them stays appended and source points at
// them.
EConversionResult appendUTF8toUTF16(const unsigned char*& source, const unsigned char* sourceEnd,
                                    std::u16string& target)
{
    StringSink<std::u16string> sink{target};
    return decodeUTF8<true>(source, sourceEnd, sink, cmLenient);
}

EConversionResult appendUTF8toUTF32(const unsigned char*& source, const unsigned char* sourceEnd,
                                    std::u32string& target)
{
    StringSink<std::u32string> sink{target};
    return decodeUTF8<false>(source, sourceEnd, sink, cmLenient);
}

EConversionResult appendUTF16toUTF8(const char16_t*& source, const char16_t* sourceEnd,
                                    std::string& target, EConversionMode mode)
{
    StringSink<std::string> sink{target};
    return convertUTF16<ToUTF8>(source, sourceEnd, sink, mode);
}

EConversionResult appendUTF16toUTF32(const char16_t*& source, const char16_t* sourceEnd,
                                     std::u32string& target, EConversionMode mode)
{
    StringSink<std::u32string> sink{target};
    return convertUTF16<ToUTF32>(source, sourceEnd, sink, mode);
}

// In strict mode crSourceIllegal has two meanings: source short of sourceEnd means a surrogate
// stopped the loop, while source at the end means that too-large values were replaced on the way.
EConversionResult appendUTF32toUTF8(const char32_t*& source, const char32_t* sourceEnd,
                                    std::string& target, EConversionMode mode)
{
    StringSink<std::string> sink{target};
    return encodeUTF32toUTF8(source, sourceEnd, sink, mode);
}

EConversionResult appendUTF32toUTF16(const char32_t*& source, const char32_t* sourceEnd,
                                     std::u16string& target, EConversionMode mode)
{
    StringSink<std::u16string> sink{target};
    return encodeUTF32toUTF16(source, sourceEnd, sink, mode);
}

}  // namespace Unicode

namespace
{
using namespace Unicode;

EBufferResult bufferResult(EConversionResult result)
{
    switch (result) {
    case crOK: return brOK;
    case crSourceExhausted: return brSourceExhausted;
    case crTargetExhausted: return brTargetExhausted;
    case crSourceIllegal: break;
    }
    return brSourceIllegal;
}

EConversionMode modeOf(bool lenient) { return lenient ? cmLenient : cmStrict; }

// The buffer form of a cursor conversion: converts as much as fits and tells how many units
// it wrote.
template <typename SourceUnit, typename TargetUnit>
EBufferResult convertBuffer(const SourceUnit* source, size_t sourceLength, TargetUnit* target,
                            size_t targetCapacity, size_t* written,
                            EConversionResult (*convert)(const SourceUnit*&, const SourceUnit*,
                                                         TargetUnit*&, TargetUnit*,
                                                         EConversionMode),
                            EConversionMode mode)
{
    // convert moves the pointers it is given, so it works on copies and target stays available for
    // the subtraction below.
    const SourceUnit* s = source;
    TargetUnit* t = target;
    const EConversionResult r = convert(s, s + sourceLength, t, target + targetCapacity, mode);
    // written may be null. It is set after a failure too, and counts target units rather than
    // characters: U+1F600 adds 2 in UTF-16 and 4 in UTF-8. No terminator is added.
    if (written)
        *written = static_cast<size_t>(t - target);
    return bufferResult(r);
}

const unsigned char* bytes(const char* text) { return reinterpret_cast<const unsigned char*>(text); }

// wchar_t and char32_t have the same width here; the wide functions reinterpret the buffer.
static_assert(sizeof(wchar_t) == sizeof(char32_t));
const char32_t* units32(const wchar_t* text) { return reinterpret_cast<const char32_t*>(text); }

std::wstring wideFromUTF32(const std::u32string& text)
{
    return std::wstring(reinterpret_cast<const wchar_t*>(text.data()), text.size());
}

// UTF-32 (wide) to UTF-16, lenient: the first step of the wide UTF-32 forms.
std::u16string wideToUTF16(const wchar_t* text, size_t length)
{
    // Surrogates and values above U+10FFFF come out as U+FFFD, so the surrogates in the result are
    // all complete pairs.
    std::u16string result;
    const char32_t* source = units32(text);
    (void)appendUTF32toUTF16(source, source + length, result, cmLenient);
    return result;
}

// Converts through a worst-case buffer in one pass; the written part is the result.
std::string utf32ToUTF8Buffer(const wchar_t* text, size_t length)
{
    // Four bytes is the longest form encodeUTF8 writes, so the buffer cannot run out; the extra
    // byte keeps it non-empty for length 0.
    std::string result(4 * length + 1, '\0');
    size_t written = 0;
    (void)convertUTF32toUTF8(units32(text), length, result.data(), result.size(), &written, true);
    result.resize(written);
    return result;
}

std::wstring utf8ToWideBuffer(const char* text, size_t length)
{
    // Each decoded character uses at least one byte, so length units are enough. If illegal bytes
    // stop the decoding, written covers the text before them, and that becomes the result.
    std::u32string units(length + 1, U'\0');
    size_t written = 0;
    (void)convertUTF8toUTF32(text, length, units.data(), units.size(), &written, true);
    units.resize(written);
    return wideFromUTF32(units);
}
}  // namespace

EBufferResult convertUTF8toUTF16(const char* source, size_t sourceLength, char16_t* target,
                                 size_t targetCapacity, size_t* written)
{
    return convertBuffer(bytes(source), sourceLength, target, targetCapacity, written,
                         utf8ToUTF16, cmLenient);
}

EBufferResult convertUTF16toUTF8(const char16_t* source, size_t sourceLength, char* target,
                                 size_t targetCapacity, size_t* written)
{
    // The type of the convert parameter selects the cursor form of utf16ToUTF8; the string
    // function of the same name does not match it.
    return convertBuffer(source, sourceLength, reinterpret_cast<unsigned char*>(target),
                         targetCapacity, written, utf16ToUTF8, cmLenient);
}

EBufferResult convertUTF8toUTF32(const char* source, size_t sourceLength, char32_t* target,
                                 size_t targetCapacity, size_t* written, bool lenient)
{
    return convertBuffer(bytes(source), sourceLength, target, targetCapacity, written,
                         utf8ToUTF32, modeOf(lenient));
}

EBufferResult convertUTF16toUTF32(const char16_t* source, size_t sourceLength, char32_t* target,
                                  size_t targetCapacity, size_t* written, bool lenient)
{
    return convertBuffer(source, sourceLength, target, targetCapacity, written, utf16ToUTF32,
                         modeOf(lenient));
}

EBufferResult convertUTF32toUTF8(const char32_t* source, size_t sourceLength, char* target,
                                 size_t targetCapacity, size_t* written, bool lenient)
{
    return convertBuffer(source, sourceLength, reinterpret_cast<unsigned char*>(target),
                         targetCapacity, written, utf32ToUTF8, modeOf(lenient));
}

EBufferResult convertUTF32toUTF16(const char32_t* source, size_t sourceLength, char16_t* target,
                                  size_t targetCapacity, size_t* written, bool lenient)
{
    return convertBuffer(source, sourceLength, target, targetCapacity, written, utf32ToUTF16,
                         modeOf(lenient));
}

bool startsWithValidUTF8(const std::string& text)
{
    if (text.empty())
        return false;
    const unsigned char* s = bytes(text.data());
    // Only the first character is checked. A lead of C3 gives length 2, so a text of just C3 fails
    // the size test and isLegalUTF8 is not called.
    const size_t length = Unicode::kTrailingBytes[s[0]] + 1u;
    if (text.size() < length)
        return false;
    return Unicode::isLegalUTF8(s, length);
}

// Converts by size, so embedded zeros are kept; the pointer form stops at the first one and turns
// a null pointer into an empty string.
std::string toUTF8(const std::wstring& text) { return utf32ToUTF8Buffer(text.data(), text.size()); }

std::string toUTF8(const wchar_t* text)
{
    return text ? utf32ToUTF8Buffer(text, std::wcslen(text)) : std::string();
}

std::wstring toWide(const std::string& text) { return utf8ToWideBuffer(text.data(), text.size()); }

std::wstring toWide(const char* text)
{
    return text ? utf8ToWideBuffer(text, std::char_traits<char>::length(text)) : std::wstring();
}

std::string wideToUTF8(const std::wstring& text)
{
    std::string result;
    // The length comes from wcslen, so the result ends at the first zero even when the string goes
    // on, unlike in toUTF8.
    const char32_t* source = units32(text.c_str());
    (void)appendUTF32toUTF8(source, source + std::wcslen(text.c_str()), result, cmLenient);
    return result;
}

std::wstring utf8ToWide(const std::string& text)
{
    std::u32string units;
    const unsigned char* source = bytes(text.data());
    (void)appendUTF8toUTF32(source, source + text.size(), units);
    // Cuts at the first zero character, matching wideToUTF8 in the other direction; toWide keeps
    // embedded zeros.
    const size_t nul = units.find(U'\0');
    if (nul != std::u32string::npos)
        units.resize(nul);
    return wideFromUTF32(units);
}

// A lone surrogate is written as three bytes, but a high one at the very end is left out, because
// the conversion stops there as exhausted.
std::string utf16ToUTF8(const std::u16string& text)
{
    std::string result;
    const char16_t* source = text.data();
    (void)appendUTF16toUTF8(source, source + text.size(), result, cmLenient);
    return result;
}

std::string utf32ToUTF8(const std::u32string& text)
{
    std::string result;
    const char32_t* source = text.data();
    (void)appendUTF32toUTF8(source, source + text.size(), result, cmLenient);
    return result;
}

std::u16string utf8ToUTF16(const std::string& text)
{
    std::u16string result;
    const unsigned char* source = bytes(text.data());
    (void)appendUTF8toUTF16(source, source + text.size(), result);
    return result;
}

std::u32string utf8ToUTF32(const std::string& text)
{
    std::u32string result;
    const unsigned char* source = bytes(text.data());
    (void)appendUTF8toUTF32(source, source + text.size(), result);
    return result;
}

// Goes through UTF-8. A lone surrogate becomes bytes that decodeUTF8 refuses, so the result ends
// before it: 0041 D800 0042 gives only U+0041.
std::u32string utf16ToUTF32(const std::u16string& text) { return utf8ToUTF32(utf16ToUTF8(text)); }

// A surrogate value among the units ends the result in the same way, while values above U+10FFFF
// arrive as U+FFFD.
std::u16string utf32ToUTF16(const std::u32string& text) { return utf8ToUTF16(utf32ToUTF8(text)); }

std::u32string wideToUTF32(const std::wstring& text)
{
    // wideToUTF16 has already replaced surrogates and too-large values, so the step through UTF-8
    // meets nothing it would stop at.
    return utf16ToUTF32(wideToUTF16(text.data(), text.size()));
}

std::u32string wideToUTF32(const wchar_t* text)
{
    return text ? utf16ToUTF32(wideToUTF16(text, std::wcslen(text))) : std::u32string();
}

std::wstring utf32ToWide(const std::u32string& text)
{
    // Follows the stopping rule of utf32ToUTF16, so these units are well formed and the next step
    // only has to join the pairs.
    const std::u16string units = utf32ToUTF16(text);
    std::u32string wide;
    const char16_t* source = units.data();
    (void)appendUTF16toUTF32(source, source + units.size(), wide, cmLenient);
    return wideFromUTF32(wide);
}

bool isValidUTF16(const std::u16string& text)
{
    std::string ignored;
    const char16_t* source = text.data();
    // The converted text is thrown away; what counts is a strict run without complaint. A high
    // surrogate at the end gives crSourceExhausted and so false, and empty text gives true.
    return appendUTF16toUTF8(source, source + text.size(), ignored, cmStrict) == crOK;
}

bool isValidUTF16(const std::wstring& text)
{
    std::string ignored;
    const char32_t* source = units32(text.data());
    // Each wide unit is checked as a whole code point, so even a proper surrogate pair is
    // rejected.
    return appendUTF32toUTF8(source, source + text.size(), ignored, cmStrict) == crOK;
}

bool isValidUTF32(const std::u32string& text)
{
    std::string ignored;
    const char32_t* source = text.data();
    // A too-large value does not stop the loop, but a growing string cannot run out of room, so
    // nothing overwrites the crSourceIllegal it leaves.
    return appendUTF32toUTF8(source, source + text.size(), ignored, cmStrict) == crOK;
}

}  // namespace Utils
