// The three JPEG recognizers on streams built byte by byte: the camera models of fixed size,
// the repairs behind the end marker, multi-picture files, the first-marker rules, the bounded
// segment walks, and how far a lone JPEG head before wiped space makes them read.

#include "ContentRecognizers/ContentRecognizerExifJPEG.h"
#include "ContentRecognizers/ContentRecognizerGenericJPEG.h"
#include "ContentRecognizers/ContentRecognizerJFIFJPEG.h"
#include "FileInf/EFileType.h"
#include "Utils/DataAccessError.h"

#include "JpegBytes.h"
#include "RecognizerRun.h"
#include "TestView.h"
#include "ZeroTailView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace
{

using namespace ContentRecognition;
using namespace KxJpegTest;
using KxCarveTest::Outcome;
using KxCarveTest::TestView;
using KxCarveTest::analyse;

constexpr uint64_t kMaxSize = 33554432;

template <class TRecognizer>
std::optional<Outcome> analyse(const ByteVector& bytes)
{
    TestView view(bytes);
    return analyse<TRecognizer>(view);
}

/// A view of exactly the bytes: reads past them fail.
template <class TRecognizer>
void expectThrowsAtEnd(const ByteVector& bytes)
{
    TestView view(bytes, 1, uint32_t(bytes.size()));
    TRecognizer recognizer(&view);
    EXPECT_THROW(recognizer.analyzeOnce(), Utils::DataAccessError);
}

TEST(ExifJpegRecognizer, CameraModelsOfFixedSizeWhenNoMarkerFollowsTheExifSegment)
{
    struct Case
    {
        std::string model;
        bool markerFollows;
        std::optional<uint64_t> size;  ///< none: the whole stream is the parser's
    };
    // The Exif segment ends at h = 497: rounded up to 16 that is 512, KD-400Z's rule gives 496.
    const Case cases[] = {
        {"KODAK KD-510Z ZOOM DIGITAL CAMERA", false, 512 + 10265088},
        {"KD-400Z", false, 496 + 7998464},
        {"DiMAGE G4", false, 512 + 7907328},
        {"DiMAGE G530", false, 512 + 10454016},
        {"DiMAGE G5", false, 512 + 10265088},
        {"  DiMAGE G600  ", false, 512 + 12166656},
        {"KD-510Z", true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        ByteVector jpeg = soi() + exifSegment(tiff(c.model), 495);
        ASSERT_EQ(jpeg.size(), 497u);
        if (!c.markerFollows)
            jpeg.push_back(0x5A);
        jpeg += imageBody();
        const uint64_t expected = c.size ? *c.size : jpeg.size();
        EXPECT_EQ(analyse<ContentRecognizerExifJPEG>(jpeg), (Outcome{FileInf::ftExifJPEG, expected}));
    }
    EXPECT_EQ(ContentRecognizerExifJPEG::fixedModelSize("KD-400Z", 512), 512u + 7998464);
    EXPECT_EQ(ContentRecognizerExifJPEG::fixedModelSize("KD-400Z", 498), 496u + 7998464);
    EXPECT_EQ(ContentRecognizerExifJPEG::fixedModelSize("KD-400Z", 499), 512u + 7998464);

    // Another model with no marker behind its Exif segment is no JPEG the walk can size.
    ByteVector other = soi() + exifSegment(tiff("Canon EOS 40D"));
    other.push_back(0x5A);
    EXPECT_EQ(analyse<ContentRecognizerExifJPEG>(other + imageBody()), std::nullopt);
}

/// SOI, Exif (with the model and the thumbnail pointer), the image; then behind its EOI the
/// trailer at the given distance.
ByteVector exifJpegWithTrailer(const std::string& model, Thumbnail thumbnail, uint64_t distance,
                          const ByteVector& trailer)
{
    ByteVector jpeg = soi() + exifSegment(tiff(model, thumbnail)) + imageBody(300);
    jpeg.resize(jpeg.size() + distance, 0x00);
    return jpeg += trailer;
}

TEST(ExifJpegRecognizer, DataBehindTheEndMarker)
{
    const uint64_t imageSize = exifJpegWithTrailer("", {}, 0, {}).size();
    const ByteVector cbip = KxJpegTest::text("cbipcbbl");
    EXPECT_EQ(analyse<ContentRecognizerExifJPEG>(exifJpegWithTrailer("", {}, 100, cbip)),
              (Outcome{FileInf::ftExifJPEG, imageSize + 108}));
    EXPECT_EQ(analyse<ContentRecognizerExifJPEG>(exifJpegWithTrailer("", {}, 5000, cbip)),
              (Outcome{FileInf::ftExifJPEG, imageSize}));

    // A thumbnail referenced by the TIFF data ending 2000 bytes behind the EOI: taken when its
    // last byte is an end marker's.
    const uint64_t thumbnailImageSize = exifJpegWithTrailer("", {1, 1}, 0, {}).size();
    const uint32_t tiffHeader = 12;
    const Thumbnail behind{uint32_t(thumbnailImageSize - tiffHeader), 2000};
    ByteVector thumb(2000, 0x33);
    thumb[1998] = 0xFF, thumb[1999] = 0xD9;
    EXPECT_EQ(analyse<ContentRecognizerExifJPEG>(exifJpegWithTrailer("", behind, 0, thumb)),
              (Outcome{FileInf::ftExifJPEG, thumbnailImageSize + 2000}));
    thumb[1999] = 0xD8;
    EXPECT_EQ(analyse<ContentRecognizerExifJPEG>(exifJpegWithTrailer("", behind, 0, thumb)),
              (Outcome{FileInf::ftExifJPEG, thumbnailImageSize}));

    // The DYNAX 5D's preview: 4 bytes past the next multiple of 1024, its first 0xFF gone.
    const uint64_t dynaxSize = exifJpegWithTrailer("DYNAX 5D", {}, 0, {}).size();
    const uint64_t previewAt = (dynaxSize + 1023) / 1024 * 1024 + 4;
    ByteVector preview = ByteVector{0xD8, 0xFF, 0xDB} + ByteVector(700, 0x44) + ByteVector{0xFF, 0xD9};
    EXPECT_EQ(analyse<ContentRecognizerExifJPEG>(
                  exifJpegWithTrailer("DYNAX 5D", {}, previewAt - dynaxSize, preview)),
              (Outcome{FileInf::ftExifJPEG, previewAt + preview.size()}));
    // Another model keeps the image's own size.
    EXPECT_EQ(analyse<ContentRecognizerExifJPEG>(
                  exifJpegWithTrailer("DYNAX 7D", {}, previewAt - dynaxSize, preview)),
              (Outcome{FileInf::ftExifJPEG, dynaxSize}));
}

TEST(ExifJpegRecognizer, MultiPictureFileWithItsSecondImageAtTheNext512)
{
    // The first image ends 600 bytes in: no SOI at 640, the second image at 1024.
    ByteVector first = soi() + exifSegment(tiff("")) + mpfSegment();
    first += imageBody(600 - first.size() - imageBody(0).size());
    ASSERT_EQ(first.size(), 600u);
    first.resize(1024, 0x00);
    const ByteVector plainExif = soi() + exifSegment(tiff("")) + imageBody(200);
    const ByteVector secondMpo = soi() + exifSegment(tiff("")) + mpfSegment() + imageBody(200);

    EXPECT_EQ(analyse<ContentRecognizerExifJPEG>(first + secondMpo),
              (Outcome{FileInf::ftMPO, 1024 + secondMpo.size()}));
    EXPECT_EQ(analyse<ContentRecognizerExifJPEG>(first + plainExif),
              (Outcome{FileInf::ftExifJPEG, 1024 + plainExif.size()}));
    // A second image of another flavour is left alone.
    const ByteVector jfif = soi() + jfifSegment() + imageBody(200);
    EXPECT_EQ(analyse<ContentRecognizerExifJPEG>(first + jfif), (Outcome{FileInf::ftMPO, 600}));
}

TEST(JpegRecognizers, JfifFollowedByExifBelongsToTheExifType)
{
    const ByteVector jfifExif = soi() + jfifSegment() + exifSegment(tiff("")) + imageBody();
    EXPECT_EQ(analyse<ContentRecognizerJFIFJPEG>(jfifExif), std::nullopt);
    EXPECT_EQ(analyse<ContentRecognizerExifJPEG>(jfifExif),
              (Outcome{FileInf::ftExifJPEG, jfifExif.size()}));

    const ByteVector jfif = soi() + jfifSegment() + imageBody();
    EXPECT_EQ(analyse<ContentRecognizerJFIFJPEG>(jfif), (Outcome{FileInf::ftJFIFJPEG, jfif.size()}));
    EXPECT_EQ(analyse<ContentRecognizerExifJPEG>(jfif), std::nullopt);
    ByteVector cjfx = jfif;
    std::copy_n("CJFX", 4, cjfx.begin() + 6);
    EXPECT_EQ(analyse<ContentRecognizerJFIFJPEG>(cjfx), (Outcome{FileInf::ftJFIFJPEG, cjfx.size()}));
}

TEST(GenericJpegRecognizer, FirstMarkers)
{
    struct Case
    {
        uint8_t code;
        bool accepted;
    };
    // DQT and COM first: images whose metadata was stripped.
    for (const Case c : {Case{0xC4, true}, Case{0xE0, true}, Case{0xEF, true}, Case{0xDB, true},
                         Case{0xFE, true}, Case{0xC0, false}, Case{0xDA, false}}) {
        SCOPED_TRACE(int(c.code));
        const ByteVector jpeg = soi() + segment(c.code, ByteVector(20, 0x01)) + imageBody();
        const auto expected = c.accepted
                                  ? std::optional(Outcome{FileInf::ftGenericJPEG, jpeg.size()})
                                  : std::nullopt;
        EXPECT_EQ(analyse<ContentRecognizerGenericJPEG>(jpeg), expected);
    }
    // Behind the APPn run there must be a marker.
    const ByteVector noMarker = soi() + segment(0xE0, ByteVector(20, 1)) + ByteVector{0xFF, 0x01} + imageBody();
    EXPECT_EQ(analyse<ContentRecognizerGenericJPEG>(noMarker), std::nullopt);
}

TEST(GenericJpegRecognizer, EndMarkerBeyondTheLargestSizeGivesNothing)
{
    const ByteVector head = soi() + segment(0xDB, ByteVector(65, 1)) + segment(0xDA, {1, 1, 0, 0, 0x3F, 0});
    KxCarveTest::ZeroTailView far(head, kMaxSize + 4096);
    far.place(kMaxSize + 10, {0xFF, 0xD9});
    EXPECT_EQ(analyse<ContentRecognizerGenericJPEG>(far), std::nullopt);
    KxCarveTest::ZeroTailView near(head, kMaxSize + 4096);
    near.place(kMaxSize - 2, {0xFF, 0xD9});
    EXPECT_EQ(analyse<ContentRecognizerGenericJPEG>(near), (Outcome{FileInf::ftGenericJPEG, kMaxSize}));
}

TEST(JpegRecognizers, SegmentWalks)
{
    // Data ending inside the APPn run: the read throws.
    const ByteVector cut = soi() + segment(0xE0, ByteVector(20, 1)) + ByteVector{0xFF, 0xE2, 0x01, 0x00} + ByteVector(30, 0);
    expectThrowsAtEnd<ContentRecognizerExifJPEG>(cut);
    expectThrowsAtEnd<ContentRecognizerGenericJPEG>(cut);

    // A length that cannot count itself ends the walk with no result.
    for (const uint8_t length : {0, 1}) {
        const ByteVector bad = soi() + segment(0xE0, ByteVector(20, 1)) + ByteVector{0xFF, 0xE3, 0x00, length} +
                          exifSegment(tiff("")) + imageBody();
        EXPECT_EQ(analyse<ContentRecognizerExifJPEG>(bad), std::nullopt);
        EXPECT_EQ(analyse<ContentRecognizerGenericJPEG>(bad), std::nullopt);
    }

    // A run of APPn segments longer than a file of the type may be ends with no result,
    // before the data runs out.
    KxCarveTest::ZeroTailView run(soi(), kMaxSize + 200000);
    uint64_t at = 2;
    for (; at < kMaxSize + 100000; at += 65537)
        run.place(at, {0xFF, 0xEF, 0xFF, 0xFF});
    run.place(at, exifSegment(tiff("")) + imageBody());
    EXPECT_EQ(analyse<ContentRecognizerExifJPEG>(run), std::nullopt);
    EXPECT_EQ(analyse<ContentRecognizerGenericJPEG>(run), std::nullopt);
}

TEST(JpegRecognizers, AJpegHeadBeforeWipedSpaceIsReadNoFurtherThanTheLargestSize)
{
    const ByteVector exifHead = soi() + exifSegment(tiff("Canon")) + segment(0xDB, ByteVector(65, 1)) +
                           segment(0xC0, {8, 0, 16, 0, 16, 1, 1, 0x11, 0}) +
                           segment(0xDA, {1, 1, 0, 0, 0x3F, 0});
    const ByteVector jfifHead = soi() + jfifSegment() + segment(0xDA, {1, 1, 0, 0, 0x3F, 0});
    const ByteVector genericHead = soi() + segment(0xDB, ByteVector(65, 1)) + segment(0xDA, {1, 1, 0, 0, 0x3F, 0});
    const uint64_t wiped = uint64_t(256) << 20;

    // Views serve whole blocks: with blocks of one byte the last byte read is the one behind
    // the largest size; with 512-byte blocks, the rest of its block.
    for (const uint32_t block : {1u, 512u}) {
        SCOPED_TRACE(block);
        const uint64_t limit = kMaxSize + block;
        KxCarveTest::ZeroTailView exif(exifHead, wiped, block);
        EXPECT_EQ(analyse<ContentRecognizerExifJPEG>(exif), std::nullopt);
        EXPECT_LE(exif.furthestRead(), limit);
        KxCarveTest::ZeroTailView jfif(jfifHead, wiped, block);
        EXPECT_EQ(analyse<ContentRecognizerJFIFJPEG>(jfif), std::nullopt);
        EXPECT_LE(jfif.furthestRead(), limit);
        KxCarveTest::ZeroTailView generic(genericHead, wiped, block);
        EXPECT_EQ(analyse<ContentRecognizerGenericJPEG>(generic), std::nullopt);
        EXPECT_LE(generic.furthestRead(), limit);
    }
}

}  // namespace
