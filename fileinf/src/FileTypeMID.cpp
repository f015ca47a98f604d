/*
 * Recognizes MIDI files and estimates their size by stepping from one track chunk head to the
 * next, without reading the track contents.
 */
#include "FileInf/FileTypeMID.h"

#include "Utils/ByteOrder.h"
#include "Utils/Saturate.h"

#include <cstring>

namespace FileInf
{

constinit const FileTypeHandlerEntry FileTypeMID::Entry = {
    {{4, {'M', 'T', 'h', 'd'}}},
    &createHandler<FileTypeMID>,
};

bool FileTypeMID::analyze()
{
    const uint8_t* header = getDataOrThrow(0, 14);
    const uint64_t headerLength = Utils::fromBigEndian32(header + 4);
    const uint32_t tracks = Utils::fromBigEndian16(header + 10);

    // The track chunks follow the header chunk; the walk ends at the first other chunk.
    uint64_t position = headerLength + 8;
    for (uint32_t i = 0; i < tracks; ++i)
    {
        // With a header length of 6 the first track is expected at 14; if its length is 100, the
        // next is at 122. A head that cannot be read throws, which refuses the file.
        const uint8_t* chunk = getDataOrThrow(position, 8);
        if (std::memcmp(chunk, "MTrk", 4) != 0)
            break;
        position = Utils::saturatingAdd(position, uint64_t{8} + Utils::fromBigEndian32(chunk + 4));
    }

    // This is the declared count, even if the walk stopped earlier.
    FInformation->setAudioChannels(tracks);
    FInformation->setByteOrder(MSB);
    FInformation->setFileType(ftMID);
    FInformation->setEstimatedFileSize(position);
    return true;
}

}  // namespace FileInf
