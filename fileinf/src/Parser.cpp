#include "FileInf/Parser.h"

#include "Log/ObjectDescriber.h"

#include <typeinfo>

namespace FileInf
{

Parser::Parser(Utils::DataView* view, uint64_t start, uint64_t end)
    : Utils::SubsetDataView(view, start, end)
{
}

Parser::~Parser() = default;

void Parser::describe(Log::ObjectDescriber& describer) const
{
    const uint32_t block = blockSize();
    describer.field("BlockSize", block);
    describer.field("BlockCount", blockCount());
    describer.field("SegmentLength", segmentLength());
    describer.beginField("FView");
    if (FView)
    {
        describer.beginObject(typeid(*FView));
        describer.endObject();
    }
    else
        describer.nullPointer();
    describer.endField();
    describer.field("FOffset", FOffset);
    describer.field("FEndOffset", FEndOffset);
    // The blocks that hold the window's first byte and its end: a window that starts
    // mid-block shows the block containing its start.
    describer.field("BeginBlock", block ? FOffset / block : 0);
    describer.field("EndBlock", block ? FEndOffset / block : 0);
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

}  // namespace FileInf
