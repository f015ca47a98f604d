#include "ContentRecognizers/ContentRecognizerExifJPEG.h"

#include "ContentRecognition/ContentTypeDefinition.h"
#include "ContentRecognizers/JpegSegments.h"
#include "ContentTypeDefinitions.h"
#include "FileInf/JPEGParser.h"
#include "FileInf/TiffAnalyzer.h"
#include "FileInf/TiffFile.h"
#include "FileInf/TiffParser.h"
#include "FileInf/TiffTag.h"
#include "Log/Log.h"
#include "Utils/ByteOrder.h"
#include "Utils/DataAccessError.h"
#include "Utils/DataView.h"
#include "Utils/StringUtils.h"

#include <array>
#include <cstring>
#include <string>

namespace ContentRecognition
{

namespace ExifJpeg
{

/// A camera model whose JPEGs have a fixed length behind the Exif segment.
struct FixedSizeModel
{
    std::string_view FModel;  ///< found anywhere in the Exif model text
    uint64_t FImageSize;      ///< bytes behind the aligned end of the Exif segment
    uint64_t FAddend;         ///< 15 rounds the segment's end up to 16; 13 is one camera's own
};

/// Tried in this order: "DiMAGE G530" must come before "DiMAGE G5", which it contains.
constexpr std::array<FixedSizeModel, 6> kFixedSizeModels = {{
    {"KD-510Z", 10265088, 15},
    {"KD-400Z", 7998464, 13},
    {"DiMAGE G4", 7907328, 15},
    {"DiMAGE G530", 10454016, 15},
    {"DiMAGE G5", 10265088, 15},
    {"DiMAGE G6", 12166656, 15},
}};

constexpr uint16_t kModelTag = 272;
constexpr uint32_t kModelLength = 128;
/// How far behind the image "cbipcbbl" is looked for, and the DYNAX 5D's preview's end marker.
constexpr uint64_t kMakerDataWindow = 4096;
constexpr uint64_t kPreviewWindow = 131072;
constexpr uint8_t kMakerDataKey = 0;
constexpr uint8_t kEndMarkerKey = 1;

uint64_t roundUp(uint64_t value, uint64_t multiple)
{
    const uint64_t raised = Utils::saturatingAdd(value, multiple - 1);
    return raised - raised % multiple;
}

/// The Model text of the parsed TIFF data's main IFDs, trimmed; false when there is none.
bool readModel(FileInf::TiffParser& tiff, std::string& model)
{
    FileInf::TiffTag* tag = tiff.FRoot ? tiff.FRoot->findTag(kModelTag, false) : nullptr;
    std::string text;
    if (!tag || !tag->getString(tiff, kModelLength, text))
        return false;
    model = Utils::trim(text);
    return true;
}

bool contains(const std::string& text, std::string_view part)
{
    return text.find(part) != std::string::npos;
}

/// The byte at offset, or false when the view cannot supply it.
bool byteAt(Utils::DataView& view, uint64_t offset, uint8_t& value)
{
    const uint8_t* data = view.getData(offset, 1);
    if (!data)
        return false;
    value = *data;
    return true;
}

}  // namespace ExifJpeg

ContentRecognizerExifJPEG::ContentRecognizerExifJPEG(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrExifJPEG))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerExifJPEG::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerExifJPEG>(view);
}

uint64_t ContentRecognizerExifJPEG::fixedModelSize(std::string_view model, uint64_t afterExif)
{
    for (const ExifJpeg::FixedSizeModel& entry : ExifJpeg::kFixedSizeModels) {
        if (model.find(entry.FModel) == std::string_view::npos)
            continue;
        const uint64_t aligned = Utils::saturatingAdd(afterExif, entry.FAddend) & ~uint64_t(15);
        return Utils::saturatingAdd(aligned, entry.FImageSize);
    }
    return 0;
}

ErrorCodes::EResult ContentRecognizerExifJPEG::doAnalyze()
{
    const uint64_t maxSize = FDefinition->MaxAllowedSize;
    const uint64_t parseEnd = JpegSegments::parseEnd(maxSize);

    // The Exif APP1 among the APPn segments behind SOI.
    uint64_t exifAt = 2;
    uint16_t exifLength = 0;
    for (;;) {
        const uint8_t* segment = getDataOrThrow(exifAt, 14);
        const uint16_t length = Utils::fromBigEndian16(segment + 2);
        if (segment[1] == 0xE1 && std::memcmp(segment + 4, "Exif", 4) == 0) {
            exifLength = length;
            break;
        }
        if (segment[0] != 0xFF || !JpegSegments::isAppN(segment[1]) ||
            !JpegSegments::stepOverSegment(exifAt, length, maxSize))
            return ErrorCodes::resOK;
    }
    uint64_t afterExif = exifAt;
    if (!JpegSegments::stepOverSegment(afterExif, exifLength, maxSize))
        return ErrorCodes::resOK;

    FileInf::TiffParser tiff(FView, exifAt + 10);
    bool tiffParsed = false;
    FileInf::EParseResult tiffResult = FileInf::ParseFailed;
    auto parseTiff = [&] {
        if (!tiffParsed) {
            tiffResult = tiff.parse();
            tiffParsed = true;
        }
        return tiffResult != FileInf::ParseFailed;
    };

    std::string model;
    if (*getDataOrThrow(afterExif, 1) != 0xFF) {
        // No marker behind the Exif segment: the image data of some cameras starts there, at a
        // fixed length.
        if (parseTiff())
            ExifJpeg::readModel(tiff, model);
        KX_LOG_THIS(Log::llDebug) << "Model " << model;
        if (const uint64_t size = fixedModelSize(model, afterExif)) {
            addResult(FileInf::ftExifJPEG, size, "");
            return ErrorCodes::resOK;
        }
    }

    FileInf::JPEGParser parser(FView, 0, parseEnd);
    JpegSegments::prepare(parser);
    if (parser.run(FileInf::ParseDetails | FileInf::ParseFileType | FileInf::ParseFileSize) ==
            FileInf::ParseFailed ||
        parser.FFileSize == 0)
        return ErrorCodes::resOK;
    FileInf::EFileType type = parser.FFileType;
    uint64_t size = parser.FFileSize;

    // TIFF data that ends behind the end marker, itself with an end marker as its last bytes
    // (a thumbnail or preview stored there), belongs to the file.
    if (parseTiff()) {
        ExifJpeg::readModel(tiff, model);
        FileInf::TiffAnalyzer analyzer(&tiff);
        if (analyzer.FSizeFound) {
            const uint64_t tiffEnd = exifAt + 10 + analyzer.FFileSize;
            uint8_t last = 0;
            // Bounded by the type's largest size: a longer file would be refused as a whole.
            if (tiffEnd > size && tiffEnd <= maxSize && ExifJpeg::byteAt(*FView, tiffEnd - 1, last) &&
                last == 0xD9)
                size = tiffEnd;
        }
    }

    // A multi-picture file: the second image starts at the next multiple of 64 or 512.
    if (type == FileInf::ftMPO) {
        for (const uint64_t alignment : {uint64_t(64), uint64_t(512)}) {
            const uint64_t second = ExifJpeg::roundUp(size, alignment);
            const uint8_t* soi = second < parseEnd ? FView->getData(second, 2) : nullptr;
            if (!soi || soi[0] != 0xFF || soi[1] != 0xD8)
                continue;
            FileInf::JPEGParser next(FView, second, parseEnd);
            JpegSegments::prepare(next);
            if (next.run(FileInf::ParseDetails | FileInf::ParseFileType |
                         FileInf::ParseFileSize) != FileInf::ParseFailed &&
                next.FFileSize != 0) {
                if (next.FFileType == FileInf::ftMPO || next.FFileType == FileInf::ftExifJPEG) {
                    size = second + next.FFileSize;
                    type = next.FFileType;
                }
            }
            break;
        }
    }

    // Maker data some cameras store behind the image, ending with "cbipcbbl".
    const uint64_t makerData =
        findSearchKey(ExifJpeg::kMakerDataKey, size, Utils::saturatingAdd(size, ExifJpeg::kMakerDataWindow));
    if (makerData != Utils::DataView::NotFound) {
        addResult(type, makerData + 8, "");
        return ErrorCodes::resOK;
    }

    // The DYNAX 5D stores its preview image behind the main one, 4 bytes past a multiple of
    // 1024, its SOI's first 0xFF already overwritten.
    if (ExifJpeg::contains(model, "DYNAX 5D")) {
        try {
            const uint64_t preview = Utils::saturatingAdd(ExifJpeg::roundUp(size, 1024), 4);
            const uint8_t* head = getDataOrThrow(preview, 2);
            if (head[0] == 0xD8 && head[1] == 0xFF) {
                const uint64_t end = findSearchKey(ExifJpeg::kEndMarkerKey, preview,
                                                   Utils::saturatingAdd(preview, ExifJpeg::kPreviewWindow));
                if (end != Utils::DataView::NotFound) {
                    addResult(type, end + 2, "");
                    return ErrorCodes::resOK;
                }
            }
        } catch (const Utils::DataAccessError&) {
            // The preview cannot be read: the image ends where the walk said.
        }
    }

    addResult(type, size, "");
    return ErrorCodes::resOK;
}

}  // namespace ContentRecognition
