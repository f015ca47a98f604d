#include "FileInf/Parser.h"

namespace FileInf
{

Parser::Parser(Utils::DataView* view, uint64_t start, uint64_t end)
    : Utils::SubsetDataView(view, start, end)
{
}

Parser::~Parser() = default;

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
