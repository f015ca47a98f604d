/*
 * Identifies QuickTime-style movies. The one-byte signature matches a great many files, so the
 * entry also carries admitsAtomHeader, which looks for a known first atom. QTParserNew then reads
 * the file, and its movie information fills the record.
 */
#include "FileInf/FileTypeQuickTime.h"

#include "FileInf/AttributeCopy.h"
#include "FileInf/QTAtom64.h"
#include "FileInf/QTAtomTypes.h"
#include "FileInf/QTParserNew.h"
#include "Utils/ByteOrder.h"

#include <algorithm>
#include <iterator>

namespace FileInf
{

using QTAtomTypes::fourCC;

// An atom starts with a big-endian 32-bit size, whose first byte is 00 for sizes below 16 MiB.
constinit const FileTypeHandlerEntry FileTypeQuickTime::Entry = {
    {{1, {0x00}}},
    &createHandler<FileTypeQuickTime>,
    &FileTypeQuickTime::admitsAtomHeader,
};

bool FileTypeQuickTime::admitsAtomHeader(const uint8_t (&header)[16])
{
    static constexpr uint32_t kTypes[] = {fourCC("ftyp"), fourCC("moov"), fourCC("mdat"), fourCC("wide"),
                                          fourCC("free"), fourCC("skip"), fourCC("pnot")};
    QTAtom64 atom;
    atom.Size32 = Utils::fromBigEndian32(header);
    atom.ID = Utils::fromBigEndian32(header + 4);
    atom.Size64 = Utils::fromBigEndian64(header + 8);
    // An atom cannot be shorter than its own 8-byte header. A first atom of 20 bytes with type
    // "ftyp" passes; the same type with a size of 5 does not.
    return atom.size() >= 8 && std::find(std::begin(kTypes), std::end(kTypes), atom.ID) != std::end(kTypes);
}

bool FileTypeQuickTime::analyze()
{
    QTParserNew parser(this);
    parser.setOption(QTParserNew::Contiguous);
    if (parser.run(ParseDetails | ParseFileType | ParseFileSize) == ParseFailed)
        return false;

    const QTMovieInfo& movie = parser.FMovieInfo;
    FInformation->setFileType(parser.FFileType);
    copyTimeStampLocal(*FInformation, movie.FCreationTime);
    copyDuration(*FInformation, movie.FDuration);
    copyResolution(*FInformation, movie.FWidth, movie.FHeight);
    copyWhenSet(*FInformation, &FileInformation::setAudioChannels, movie.FAudioChannels);
    copyWhenSet(*FInformation, &FileInformation::setAudioFrequency, movie.FAudioSampleRate);
    return true;
}

}  // namespace FileInf
