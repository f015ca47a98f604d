// Fuzz target for Tessary's own thumbnail search: the input is a file (a TIFF, a TIFF-based raw
// file, or a JPEG whose segments hold TIFF structures) whose directories are walked and whose
// thumbnail is picked and read. The walk must end within its bounds, read nothing outside the
// file, and a thumbnail it gives must be consistent: a bitmap of width x height x 3 bytes, a
// JPEG of at most kMaxThumbnailBytes bytes.
//
//   build-fuzz/fuzz/fuzz_TessaryThumbnailFuzz -max_len=1048576 -rss_limit_mb=2048 -timeout=10 corpus/
// with a corpus seeded by decoder/tests/fixtures/make_raws.sh (DNGs, Exif JPEGs, TIFFs); the
// seeds in fuzz/seeds/TessaryThumbnailFuzz are those files cut to 256 KiB.

#include "TiffThumbnail.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using Tessary::Thumbnail;
    const Thumbnail thumbnail = Tessary::TiffThumbnail::find(data, size);
    switch (thumbnail.FFormat) {
    case Thumbnail::tfNone:
        break;
    case Thumbnail::tfBitmap:
        if (thumbnail.FBytes.size() != uint64_t(thumbnail.FWidth) * thumbnail.FHeight * 3)
            std::abort();
        break;
    case Thumbnail::tfJpeg:
        if (thumbnail.FBytes.empty() || thumbnail.FBytes.size() > Tessary::TiffThumbnail::kMaxThumbnailBytes)
            std::abort();
        break;
    }
    return 0;
}
