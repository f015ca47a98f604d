#include "ThumbnailWriter.h"

#include "MappedFile.h"
#include "MemoryFile.h"
#include "TiffThumbnail.h"

#include <cstring>
#include <vector>

#include <libraw/libraw.h>

namespace Tessary
{
namespace
{

// Files the own thumbnail search reads whole; larger ones are left to the raw library.
constexpr size_t kMaxSearchedFile = size_t(1) << 30;

// A JPEG stream long enough to hold the start marker, an APP1 header and the name "Exif".
constexpr unsigned kShortestExifJpeg = 12;

// A JPEG thumbnail is written as dcraw writes it: the start marker, then the stream after
// its own first two bytes.
void writeJpeg(Output& output, const uint8_t* data, size_t size)
{
    static const uint8_t kStart[2] = {0xFF, 0xD8};
    output.write(kStart, 2);
    if (size > 2)
        output.write(data + 2, size - 2);
}

bool writeLibrawThumbnail(const Options& options, const std::string& file, const Shot& shot, LibRaw& raw)
{
    const libraw_thumbnail_t& thumb = raw.imgdata.thumbnail;
    if (thumb.thumb == nullptr || thumb.tlength == 0)
        return false;
    const auto* data = reinterpret_cast<const uint8_t*>(thumb.thumb);
    switch (thumb.tformat) {
    case LIBRAW_THUMBNAIL_JPEG: {
        // The library's writer adds dcraw's Exif segment, with the camera's metadata, to a
        // JPEG that has none; it looks for the name "Exif" at bytes 6 to 10 of the stream.
        MemoryFile memory;
        if (thumb.tlength >= kShortestExifJpeg && memory.ok() &&
            raw.dcraw_thumb_writer(memory.path().c_str()) == LIBRAW_SUCCESS) {
            Output output(options, file, shot, ".jpg");
            output.copyFrom(memory.descriptor());
            return true;
        }
        Output output(options, file, shot, ".jpg");
        writeJpeg(output, data, thumb.tlength);
        return true;
    }
    case LIBRAW_THUMBNAIL_BITMAP: {
        const unsigned colors = thumb.tcolors == 1 ? 1 : 3;
        const uint64_t length = uint64_t(thumb.twidth) * thumb.theight * colors;
        if (length > thumb.tlength)
            return false;
        Output output(options, file, shot, colors == 1 ? ".pgm" : ".ppm");
        output.header(colors == 1 ? "P5" : "P6", thumb.twidth, thumb.theight, 255);
        output.write(data, length);
        return true;
    }
    case LIBRAW_THUMBNAIL_BITMAP16: {
        const unsigned colors = thumb.tcolors == 1 ? 1 : 3;
        const uint64_t samples = uint64_t(thumb.twidth) * thumb.theight * colors;
        if (samples * 2 > thumb.tlength)
            return false;
        Output output(options, file, shot, colors == 1 ? ".pgm" : ".ppm");
        output.header(colors == 1 ? "P5" : "P6", thumb.twidth, thumb.theight, 65535);
        // PNM samples of two bytes are big-endian.
        std::vector<uint8_t> swapped(samples * 2);
        for (uint64_t i = 0; i < samples; ++i) {
            uint16_t value = 0;
            std::memcpy(&value, data + i * 2, 2);
            swapped[i * 2] = static_cast<uint8_t>(value >> 8);
            swapped[i * 2 + 1] = static_cast<uint8_t>(value);
        }
        output.write(swapped.data(), swapped.size());
        return true;
    }
    default:
        return false;
    }
}

// The thumbnail of a file the raw library refused or found none in.
bool writeOwnThumbnail(const Options& options, const std::string& file, const Shot& shot, const MappedFile& mapped)
{
    if (mapped.data() == nullptr || mapped.size() > kMaxSearchedFile)
        return false;
    const Thumbnail thumbnail = TiffThumbnail::find(mapped.data(), mapped.size());
    if (thumbnail.FFormat == Thumbnail::tfJpeg) {
        Output output(options, file, shot, ".jpg");
        writeJpeg(output, thumbnail.FBytes.data(), thumbnail.FBytes.size());
        return true;
    }
    if (thumbnail.FFormat == Thumbnail::tfBitmap) {
        Output output(options, file, shot, ".ppm");
        output.header("P6", thumbnail.FWidth, thumbnail.FHeight, 255);
        output.write(thumbnail.FBytes.data(), thumbnail.FBytes.size());
        return true;
    }
    return false;
}

}  // namespace

bool ThumbnailWriter::write(const Options& options, const std::string& file, const Shot& shot, LibRaw& raw,
                            bool opened, const MappedFile& mapped)
{
    if (opened && raw.unpack_thumb() == LIBRAW_SUCCESS &&
        writeLibrawThumbnail(options, file, shot, raw))
        return true;
    raw.recycle();
    return writeOwnThumbnail(options, file, shot, mapped);
}

}  // namespace Tessary
