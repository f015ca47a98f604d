#include "FileInf/FileTypeRTF.h"

#include <algorithm>

namespace FileInf
{

constinit const FileTypeHandlerEntry FileTypeRTF::Entry = {
    {{5, {'{', '\\', 'r', 't', 'f'}}},
    &createHandler<FileTypeRTF>,
};

namespace
{

/// The text is taken from the view in pieces of this size, without copying.
constexpr uint32_t kRTFPieceLength = 512;

}  // namespace

bool FileTypeRTF::analyze()
{
    // The document is the group that its first brace opens; a backslash escapes the next
    // brace or backslash. Plain RTF is 7-bit text: a byte of 0x80 or above is not part of it.
    uint64_t position = 0;
    int64_t depth = 0;
    bool escaped = false;
    const uint8_t* piece = nullptr;
    for (bool done = false; !done;)
    {
        if (position % kRTFPieceLength == 0)
        {
            // The last piece of a file may be shorter.
            const uint64_t left = position < size() ? size() - position : 0;
            piece = left ? getData(position, static_cast<uint32_t>(std::min<uint64_t>(kRTFPieceLength, left))) : nullptr;
            if (!piece)
                break;
        }
        switch (const uint8_t c = piece[position % kRTFPieceLength]; c)
        {
        case '\\':
            escaped = !escaped;
            break;
        case '{':
            if (!escaped)
                ++depth;
            escaped = false;
            break;
        case '}':
            if (!escaped)
                --depth;
            escaped = false;
            done = depth == 0;
            break;
        default:
            if (c >= 0x80)
            {
                done = true;
                continue;  // the size ends before this byte
            }
            escaped = false;
        }
        ++position;
        if (position >= size() && !done)
            break;
    }

    FInformation->setEstimatedFileSize(position);
    FInformation->setFileType(ftRTF);
    return true;
}

}  // namespace FileInf
