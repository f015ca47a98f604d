#pragma once
// The base of every format parser. A parser decides whether the bytes of its window start a
// file of its format family, where that file ends, which subtype it is and, on request, its
// metadata. It sees the file through a Utils::SubsetDataView, so offset 0 is the file start.
//
// How callers run a parser:
//   FileInf::JPEGParser parser(&view, start, ~uint64_t(0));  // on the stack; end = to the end
//   if (parser.run(FileInf::ParseFileSize | FileInf::ParseFileType) != FileInf::ParseFailed)
//       use(parser.FFileType, parser.FFileSize);
// A fresh parser per run is the rule; run() starts from reset() in any case.
//
// Writing a parser: derive, implement reset() (clear every per-run field of the parser) and
// doParse(). Read with getDataOrThrow/readOrThrow; a missing byte throws Utils::DataAccessError
// and ends the parse as ParseFailed, so only catch it where a walk should end in order. Test
// wantDetails()/wantFileType()/wantFileSize() rather than the bits. Never throw for bad data:
// return ParseFailed. Bound every walk by size() and by counts, and never read past size().

#include "FileInf/EFileType.h"
#include "Utils/SubsetDataView.h"

#include <cstdint>
#include <string>

namespace Log
{
class ObjectDescriber;
}

namespace FileInf
{

/// How much a caller wants to know; bits combined by OR.
enum EParseFlags : uint32_t
{
    ParseDetails = 1,   ///< collect metadata (dimensions, duration, rates, counts, names)
    ParseFileType = 2,  ///< settle the exact type id (the subtype), not only the family
    ParseFileSize = 4,  ///< walk to the true end: trailing indexes, tags and padding included
};

constexpr EParseFlags operator|(EParseFlags a, EParseFlags b)
{
    return static_cast<EParseFlags>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}

enum EParseResult : int32_t
{
    ParseComplete = 0,    ///< this format, end found: FFileSize is the file size
    ParseIncomplete = 1,  ///< this format, end not certain: FFileSize is what was accounted for
    ParseFailed = 2,      ///< not this format, invalid structure, or an exception in doParse
};

class Parser : public Utils::SubsetDataView
{
public:
    /// A parser over [start, end) of view; an end past the view's size is lowered to it.
    /// The view must outlive the parser.
    Parser(Utils::DataView* view, uint64_t start, uint64_t end);
    ~Parser() override;

    /// FFileSize := 0, FFileType := ftNotDetermined, FParseFlags := mode, reset(), then
    /// doParse(). Any exception leaving doParse() gives ParseFailed, with FFileSize and
    /// FFileType as doParse() left them; an exception from reset() is not caught.
    [[nodiscard]] EParseResult run(EParseFlags mode);

    bool wantDetails() const { return (FParseFlags & ParseDetails) != 0; }
    bool wantFileType() const { return (FParseFlags & ParseFileType) != 0; }
    bool wantFileSize() const { return (FParseFlags & ParseFileSize) != 0; }

    /// The window (BlockSize, BlockCount, SegmentLength, FView with the view underneath
    /// described, FOffset, FEndOffset, and the blocks holding its start and end, BeginBlock and
    /// EndBlock), then AbsolutePosition of offset 0, FFileSize, FFileType and FParseFlags.
    /// Concrete parsers keep this description.
    void describe(Log::ObjectDescriber& describer) const override;

    /// Results of the last run, read by the caller afterwards.
    uint64_t FFileSize = 0;
    EFileType FFileType = ftNotDetermined;
    /// The mode of the current run.
    EParseFlags FParseFlags = EParseFlags{};

protected:
    virtual EParseResult doParse() = 0;
    /// Clears the concrete parser's per-run fields (counters, metadata, tables).
    virtual void reset() = 0;

    /// The first position at or after position whose byte is not the fill byte (0xFF unless
    /// given), or the first one that cannot be read; size() (or position, when it lies beyond)
    /// when the run reaches the end of the window. Erased flash reads as 0xFF and wiped media
    /// as 0x00, so a run may be megabytes long: it is examined a span at a time, and an
    /// unreadable span is retried byte by byte so that only an unreadable byte ends the run.
    /// A run that reaches limit (when given) ends there, as at the window's end.
    uint64_t endOfFillRun(uint64_t position, uint8_t fill = 0xFF, uint64_t limit = ~uint64_t(0));

    /// The length bytes at position as text, up to the first zero byte; Utils::DataAccessError
    /// when they cannot be read. A length of 0 reads nothing.
    std::string readTextOrThrow(uint64_t position, uint32_t length);

    /// True when a read of length bytes at position fails because the window ends there: at
    /// position or less than length bytes after it. Walks use it to tell data that simply ends
    /// after a whole frame, page or member from a structure cut short or a read error.
    bool endsWithin(uint64_t position, uint64_t length) const
    {
        return position <= size() && size() - position < length;
    }
};

}  // namespace FileInf
