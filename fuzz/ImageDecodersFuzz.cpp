// libFuzzer target: the in-process picture decoders (JPEG, PNG, GIF, TIFF, Windows bitmap)
// on arbitrary bytes, into a buffer, then fitted as the producers fit them. The first input
// byte chooses the box: none (full size), a thumbnail or a preview.
//
//   build-fuzz/fuzz/fuzz_ImageDecodersFuzz -max_total_time=60 -rss_limit_mb=2048 image-corpus/
// with a corpus seeded by image/tests/fixtures/make_images.sh (the small pictures).

#include "Image/ImageBuffer.h"
#include "Image/NativeImageReader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static constexpr int32_t kBoxes[][2] = {{0, 0}, {160, 120}, {1024, 768}, {7, 3}};
    const auto& box = kBoxes[data[0] % 4];
    Image::ImageBuffer image;
    const Image::EImageParseResult result = Image::NativeImageReader::read(data + 1, size - 1, image, nullptr, box[0], box[1]);
    if (result == Image::iprSuccess) {
        // Every decoded picture is a 32-bit buffer with pixels behind each row.
        if (image.bitsPerPixel() != 32 || !image.hasPixels() || image.width() == 0 || image.height() == 0)
            __builtin_trap();
        volatile uint8_t last = image.rowPointer(image.height() - 1)[image.rowBytes() - 1];
        (void)last;
        (void)image.scaleToFit(160, 120);
    } else if (image.hasPixels()) {
        __builtin_trap();  // a failure must leave the buffer empty
    }
    return 0;
}
