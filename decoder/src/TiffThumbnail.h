#pragma once
// Tessary's own search for an embedded thumbnail, for files the raw library refuses: Exif
// JPEGs, TIFFs and raw files cut off after their preview.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Tessary
{

/// An embedded thumbnail found by TiffThumbnail::find.
struct Thumbnail
{
    enum EFormat
    {
        tfNone,
        tfJpeg,    ///< FBytes is a JPEG stream
        tfBitmap,  ///< FBytes is FWidth x FHeight pixels of 3 bytes, top row first
    };
    EFormat FFormat = tfNone;
    uint32_t FWidth = 0;
    uint32_t FHeight = 0;
    std::vector<uint8_t> FBytes;
};

/// Walks the TIFF directories of a file (a TIFF or TIFF-based raw file, or the TIFF inside
/// each segment of a JPEG before its picture) and picks the thumbnail the way dcraw does:
/// among the directories that are not the raw picture and have the most samples per pixel,
/// the one with the most pixels for its bit depth. The walk is bounded: at most kMaxIfds
/// directories of at most kMaxEntries entries, SubIFD nesting kMaxDepth, no directory twice.
class TiffThumbnail
{
public:
    static constexpr int kMaxIfds = 10;
    static constexpr uint32_t kMaxEntries = 512;
    static constexpr int kMaxDepth = 4;
    /// Thumbnails above this are not read.
    static constexpr uint64_t kMaxThumbnailBytes = uint64_t(256) << 20;

    /// The thumbnail of the file's bytes; tfNone when it has none that can be written.
    [[nodiscard]] static Thumbnail find(const uint8_t* file, size_t size);
    [[nodiscard]] static Thumbnail find(const std::vector<uint8_t>& file) { return find(file.data(), file.size()); }
};

}  // namespace Tessary
