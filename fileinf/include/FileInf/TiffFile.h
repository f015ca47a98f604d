#pragma once
// The root of a parsed TIFF stream: the whole file, or a stream embedded in a tag.

#include "FileInf/TiffNode.h"

#include <cstdint>

namespace FileInf
{

/// The header kind of a TIFF stream.
enum ETiffSignature : int32_t
{
    tsUnknown = 0,
    tsNoHeader = 1,    ///< a maker note laid out like TIFF without a header
    tsIntel = 2,       ///< "II" 2A 00
    tsMotorola = 3,    ///< "MM" 00 2A
    tsOlympusII = 4,   ///< "IIRS" or "IIRO" (Olympus ORF)
    tsOlympusMM = 5,   ///< "MMOR" (Olympus ORF)
    tsPanasonic = 6,   ///< "IIU" 00 (Panasonic RW2)
};

class TiffFile final : public TiffNode
{
public:
    TiffFile(ETiffSignature signature, EByteOrder byteOrder, TiffNode* parent = nullptr)
        : TiffNode(tnFile, byteOrder, parent), FSignature(signature)
    {
    }

    ETiffSignature FSignature;
};

}  // namespace FileInf
