#include "FileInf/FileTypeHandler.h"

#include "Log/ObjectDescriber.h"

namespace FileInf
{

FileTypeHandler::FileTypeHandler(Utils::DataView* view, uint64_t size,
                                 FileInformation* information)
    : FInformation(information), FView(view), FSize(size)
{
}

FileTypeHandler::~FileTypeHandler() = default;

uint64_t FileTypeHandler::absolutePosition(uint64_t offset) const
{
    return FView->absolutePosition(offset);
}

void FileTypeHandler::hint(uint64_t offset)
{
    FView->hint(offset);
}

uint32_t FileTypeHandler::blockSize() const
{
    return FView->blockSize();
}

uint64_t FileTypeHandler::blockCount() const
{
    return FView->blockCount();
}

uint32_t FileTypeHandler::segmentLength() const
{
    return FView->segmentLength();
}

uint64_t FileTypeHandler::segmentStart(uint64_t offset) const
{
    return FView->segmentStart(offset);
}

const uint8_t* FileTypeHandler::getData(uint64_t offset, uint32_t length)
{
    return FView->getData(offset, length);
}

void FileTypeHandler::describe(Log::ObjectDescriber& describer) const
{
    describer.field("FSize", FSize);
}

}  // namespace FileInf
