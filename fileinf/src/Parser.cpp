#include "FileInf/Parser.h"

#include "Log/ObjectDescriber.h"

#include <algorithm>

namespace FileInf
{

namespace
{
/// The longest span endOfFillRun asks for at once.
constexpr uint32_t FillRunSpan = 65536;
}  // namespace

Parser::Parser(Utils::DataView* view, uint64_t start, uint64_t end)
    : Utils::SubsetDataView(view, start, end)
{
}

Parser::~Parser() = default;

void Parser::describe(Log::ObjectDescriber& describer) const
{
    SubsetDataView::describe(describer);
    describer.field("AbsolutePosition", absolutePosition(0));
    describer.field("FFileSize", FFileSize);
    describer.field("FFileType", FFileType);
    describer.field("FParseFlags", FParseFlags);
}

EParseResult Parser::run(EParseFlags mode)
{
    FFileSize = 0;
    FFileType = ftNotDetermined;
    FParseFlags = mode;
    reset();
    try
    {
        return doParse();
    }
    catch (...)
    {
        // Missing bytes (Utils::DataAccessError), allocation failure or anything else: the
        // data is not a file this parser can vouch for.
        return ParseFailed;
    }
}

std::string Parser::readTextOrThrow(uint64_t position, uint32_t length)
{
    if (length == 0)
        return {};
    const auto* text = reinterpret_cast<const char*>(getDataOrThrow(position, length));
    return std::string(text, std::find(text, text + length, '\0'));
}

uint64_t Parser::endOfFillRun(uint64_t position, uint8_t fill, uint64_t limit)
{
    const uint64_t end = std::min(size(), limit);
    const uint32_t segment = std::max<uint32_t>(segmentLength(), 1);
    while (position < end)
    {
        // Up to the end of the segment holding position, which the view serves in one piece.
        const uint64_t toSegmentEnd = segment - (position - segmentStart(position)) % segment;
        uint32_t length = static_cast<uint32_t>(
            std::min<uint64_t>({toSegmentEnd, end - position, FillRunSpan}));
        const uint8_t* data = getData(position, length);
        if (!data)
        {
            length = 1;
            data = getData(position, length);
            if (!data)
                return position;
        }
        const uint8_t* stop =
            std::find_if(data, data + length, [fill](uint8_t b) { return b != fill; });
        position += static_cast<uint64_t>(stop - data);
        if (stop != data + length)
            return position;
    }
    return position;
}

}  // namespace FileInf
