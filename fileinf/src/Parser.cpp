#include "FileInf/Parser.h"

#include "Log/ObjectDescriber.h"

namespace FileInf
{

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

}  // namespace FileInf
