#include "FileInf/FileTypeIdentification.h"

#include "Utils/PointerRandomAccessStream.h"
#include "Utils/RandomAccessStreamDataView.h"

#include <cstring>

namespace FileInf
{

namespace
{

constexpr uint32_t kHeaderLength = 16;

// Runs one handler; true when it confirmed the file. Whatever analyze() throws counts as a
// refusal: a handler that fails part-way must not end identification.
bool tryHandler(const FileTypeHandlerEntry& entry, Utils::DataView& view, uint64_t size,
                FileInformation& information)
{
    information.clear();
    const std::unique_ptr<FileTypeHandler> handler =
        entry.FCreateHandler ? entry.FCreateHandler(&view, size, &information) : nullptr;
    if (!handler)
        return false;
    try
    {
        return handler->analyze();
    }
    catch (...)
    {
        return false;
    }
}

}  // namespace

std::unique_ptr<FileInformation> identifyFileType(Utils::DataView& view, uint64_t size)
{
    return identifyFileType(view, size, fileTypeHandlers());
}

std::unique_ptr<FileInformation> identifyFileType(Utils::DataView& view, uint64_t size,
                                                  FileTypeHandlerList handlers)
{
    auto information = std::make_unique<FileInformation>();

    // Views over streams pad the last block with zeros, so the size decides: a file shorter
    // than the header is Unknown whatever its content.
    if (size < kHeaderLength)
        return information;
    const uint8_t* data = view.getData(0, kHeaderLength);
    if (!data)
        return information;
    // A copy: the handlers' reads may replace the bytes the pointer shows.
    uint8_t header[kHeaderLength];
    std::memcpy(header, data, kHeaderLength);

    for (const FileTypeHandlerEntry* entry : handlers)
    {
        if (!entry || !entry->admits(header))
            continue;
        if (tryHandler(*entry, view, size, *information))
            return information;
    }
    information->clear();
    return information;
}

std::unique_ptr<FileInformation> getFileInformation(Utils::DataView& view, uint64_t size)
{
    std::unique_ptr<FileInformation> information = identifyFileType(view, size);
    information->setFileSize(size);
    return information;
}

std::unique_ptr<FileInformation> getFileInformation(Utils::RandomAccessStream& stream)
{
    const uint64_t size = stream.size();
    if (size == Utils::RandomAccessStream::kUnknownPosition)
        return std::make_unique<FileInformation>();
    Utils::RandomAccessStreamDataView view(&stream);
    return getFileInformation(view, size);
}

std::unique_ptr<FileInformation> getFileInformation(const void* data, uint64_t length)
{
    Utils::PointerRandomAccessStream stream(data, length);
    return getFileInformation(stream);
}

}  // namespace FileInf
