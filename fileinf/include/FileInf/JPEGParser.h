#pragma once
// JPEG streams (ITU T.81 marker syntax): whether a range holds one, where it ends (a chain of
// images stored back to back included), its flavour (ExifJPEG, JFIFJPEG, GenericJPEG, MPO),
// the picture size of the first image's frame header and where its Exif, JFIF and MPF
// segments sit. The contents of those segments are not read: the Exif and MPF blocks are TIFF
// structures for FileInf::TiffParser, at FExifOffset + 10 and FMPFOffset + 8.
//
// Every run walks to the end of the stream and collects everything; the mode bits are not
// consulted. Positions are 64-bit, so a parser started anywhere on a large device never wraps.

#include "FileInf/Parser.h"

#include <cstdint>
#include <string>

namespace FileInf
{

class JPEGParser : public Parser
{
public:
    /// Option bits of FOptions.
    enum EOption : uint32_t
    {
        ExpectSOI = 1,  ///< the range must begin with an SOI marker (fill bytes before it allowed)
    };

    /// A parser over [start, end) of view (end lowered to the view's size); ExpectSOI is set.
    JPEGParser(Utils::DataView* view, uint64_t start, uint64_t end);
    ~JPEGParser() override;

    /// For a range that starts directly at the marker after an SOI.
    void clearExpectSOI() { FOptions &= ~uint32_t(ExpectSOI); }

    /// True for the codes 0xC0 to 0xFE except 0xC8 (JPG), i.e. what may follow an 0xFF as a
    /// marker between segments.
    static bool isValidMarker(uint8_t code);
    /// The marker's name for log lines, followed by " (XX)" with the code in hexadecimal:
    /// "SOF0 (C0)", "APP1 (E1)", "??? (00)".
    static std::string markerName(uint8_t code);

    uint32_t FOptions = ExpectSOI;
    /// Current position relative to the range start: the 0xFF of a marker, or the data after a
    /// segment.
    uint64_t FPosition = 0;
    /// Frame header of the first image (its last frame header when it has several); 0 = none.
    uint32_t FWidth = 0;
    uint32_t FHeight = 0;
    /// Sample precision times number of components.
    uint32_t FBitsPerPixel = 0;
    /// Positions of the 0xFF of the first image's APP1 "Exif", APP0 "JFIF" and APP2 "MPF"
    /// segments, relative to the range start; 0 = none.
    uint64_t FExifOffset = 0;
    uint64_t FJFIFOffset = 0;
    uint64_t FMPFOffset = 0;
    /// An EOI was directly followed by another SOI: segments now belong to a following image.
    /// Cleared only by the constructor; callers that reuse a parser clear it themselves.
    bool FInFollowingImage = false;

protected:
    /// ParseFailed: no JPEG stream starts here (no SOI, an unexpected marker, bytes missing
    /// inside a segment or right after an 0xFF in the scan). ParseIncomplete: a JPEG stream,
    /// but a marker was expected and not found, or the scan data ran to the end of the range;
    /// FFileSize keeps the end of the last complete image, or 0. ParseComplete: FFileSize is
    /// the position just after the last EOI of the chain.
    EParseResult doParse() override;
    void reset() override;

private:
    /// The code of the marker at FPosition, stepping over fill bytes (0xFF 0xFF); false when
    /// there is no valid marker there or the bytes cannot be read.
    bool readMarker(uint8_t& code);
    /// FPosition += the segment's length field + 2 (at least 2 bytes).
    void skipSegment();
    /// After an SOS header: moves FPosition to the next marker in the entropy-coded data.
    /// False when the data runs to the end of the range without one.
    bool findMarkerInScan();
    /// True when the identifier at FPosition + 4 equals the given bytes.
    bool identifierIs(const char* identifier, uint32_t length);
    /// FPosition + delta; a position that would pass 2^64 ends the parse as missing data.
    void advance(uint64_t delta);
};

}  // namespace FileInf
