/*
 * Gives the format handlers their common state: the view they read through, the record they fill
 * and the file size, which describe() reports.
 */
#include "FileInf/FileTypeHandler.h"

#include "Log/ObjectDescriber.h"

namespace FileInf
{

FileTypeHandler::FileTypeHandler(Utils::DataView* view, uint64_t size,
                                 FileInformation* information)
    : Utils::DataViewDelegate(view), FInformation(information), FSize(size)
{
}

FileTypeHandler::~FileTypeHandler() = default;

void FileTypeHandler::describe(Log::ObjectDescriber& describer) const
{
    describer.field("FSize", FSize);
}

}  // namespace FileInf
