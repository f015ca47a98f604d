/*
 * Walks a parsed TIFF tree and copies camera, exposure, size and date values from its IFDs into
 * one FileInformation record. fillNode handles an IFD before the nodes beneath it, and
 * fillFromTiffIFD calls has() before most writes, so for those values the first usable one met
 * stays. Image size is compared instead, and make and model from a top-level IFD replace what is
 * there. The file type must already be set in the record, because it decides which extra size tags
 * are read.
 */
#include "FileInf/FillFromTiffTags.h"

#include "FileInf/FileInformation.h"
#include "FileInf/TiffFile.h"
#include "FileInf/TiffIFD.h"
#include "FileInf/TiffParser.h"
#include "FileInf/TiffTag.h"
#include "Utils/StringUtils.h"

#include <cmath>
#include <string>

namespace FileInf
{

namespace
{

constexpr uint32_t MaxNameText = 512;
constexpr uint32_t MaxDateText = 64;

/// The tag's text, when it has one that is not empty.
bool readText(const TiffTag* tag, TiffParser& parser, uint32_t maximum, std::string& text)
{
    return tag && tag->getString(parser, maximum, text) && !text.empty();
}

/// Sets width and height from two tags when the record has no size yet or the new image is
/// larger, so the largest image of the file wins.
void takeLargerSize(const TiffIFD& ifd, uint16_t widthId, uint16_t heightId, TiffParser& parser,
                    FileInformation& information)
{
    const TiffTag* widthTag = ifd.findTag(widthId, false);
    const TiffTag* heightTag = ifd.findTag(heightId, false);
    uint32_t width = 0;
    uint32_t height = 0;
    if (!widthTag || !heightTag || !widthTag->getUInt(parser, width) ||
        !heightTag->getUInt(parser, height))
        return;
    // Areas are compared, not sides: 160x120 gives 19200, so a later 6000x4000 with 24000000
    // replaces it. An equal area keeps the earlier pair.
    const bool haveSize = information.has(atWidth) && information.has(atHeight);
    if (haveSize && width * height <= information.getWidth() * information.getHeight())
        return;
    information.setWidth(width);
    information.setHeight(height);
}

// The order of the loops matters, since most values are taken only while the record lacks them:
// the node itself first, then what hangs below its tags, then its IFDs, then nested files.
void fillNode(const TiffNode& node, TiffParser& parser, FileInformation& information)
{
    if (node.FNodeType == tnIFD)
        fillFromTiffIFD(static_cast<const TiffIFD&>(node), parser, information);
    for (const auto& tag : node.FTags)
        fillNode(*tag, parser, information);
    for (const auto& ifd : node.FIFDs)
        fillNode(*ifd, parser, information);
    for (const auto& file : node.FFiles)
        fillNode(*file, parser, information);
}

}  // namespace

void fillFromTiffTags(const TiffNode& node, TiffParser& parser, FileInformation& information)
{
    // The tree's depth is bounded by the parser's nesting limits.
    fillNode(node, parser, information);
}

void fillFromTiffIFD(const TiffIFD& ifd, TiffParser& parser, FileInformation& information)
{
    // A parent tag of 0 marks a top-level IFD, and 34665 is the tag that points to the Exif IFD.
    // Exposure values come from these two kinds alone; an IFD behind another tag can still give a
    // size, a missing make or model, and the date in tag 306.
    const uint16_t parentTag = ifd.parentTagId();
    const bool topLevel = parentTag == 0;
    const bool mainIFD = topLevel || parentTag == 34665;
    std::string text;

    // Make and model: a top-level IFD has the last word; elsewhere (maker notes, sub-IFDs) only
    // a text value fills a gap.
    if (const TiffTag* make = ifd.findTag(271, false))
        if ((topLevel || (make->FFieldType == tftAscii && !information.has(atDeviceBrand))) &&
            readText(make, parser, MaxNameText, text) && !(text = Utils::trim(text)).empty())
            information.setDeviceBrand(text);
    if (const TiffTag* model = ifd.findTag(272, false))
        if ((topLevel || (model->FFieldType == tftAscii && !information.has(atDeviceModel))) &&
            readText(model, parser, MaxNameText, text) && !(text = Utils::trim(text)).empty())
            information.setDeviceModel(text);

    takeLargerSize(ifd, 256, 257, parser, information);
    const EFileType type = information.getFileType();
    if ((type == ftRW2 || type == ftLeicaPanasonicRAW) && topLevel)
        takeLargerSize(ifd, 2, 3, parser, information);  // sensor width and height
    if (type == ftKDC)
        takeLargerSize(ifd, 64768, 64769, parser, information);

    // Tag 37378 is consulted only where 33437 is absent. As an example, an aperture value of 4/1
    // gives sqrt(2)^4, which is f/4.
    if (!information.has(atFNumber) && mainIFD)
    {
        uint32_t numerator = 0;
        uint32_t denominator = 0;
        if (const TiffTag* fNumber = ifd.findTag(33437, false))
        {
            if (fNumber->getRational(parser, numerator, denominator) && denominator != 0)
                information.setFNumber(static_cast<float>(numerator) / static_cast<float>(denominator));
        }
        else if (const TiffTag* aperture = ifd.findTag(37378, false))
        {
            // APEX aperture value Av: f-number = sqrt(2)^Av.
            if (aperture->getRational(parser, numerator, denominator) && denominator != 0)
                information.setFNumber(static_cast<float>(
                    std::pow(std::sqrt(2.0), static_cast<double>(numerator) / denominator)));
        }
    }

    if (!information.has(atExposureTime) && mainIFD)
    {
        uint32_t numerator = 0;
        uint32_t denominator = 0;
        if (const TiffTag* exposure = ifd.findTag(33434, false))
        {
            if (exposure->getRational(parser, numerator, denominator))
                information.setExposureTime(numerator, denominator);
        }
        else if (const TiffTag* shutter = ifd.findTag(37377, false))
        {
            // APEX shutter speed Tv: exposure = 1 / 2^Tv seconds.
            if (shutter->getRational(parser, numerator, denominator) && numerator != 0 &&
                denominator != 0)
            {
                // Tv 6907/1000 gives 2^6.907, about 120.01, which rounds to 120 and is stored as
                // 1/120 s. The upper limit below keeps the cast to uint64_t in range.
                const float tv = static_cast<float>(numerator) / static_cast<float>(denominator);
                const double reciprocal = std::floor(std::pow(2.0, static_cast<double>(tv)) + 0.5);
                // A negative Tv read as unsigned gives an absurd power: no exposure time.
                if (std::isfinite(reciprocal) && reciprocal >= 1.0 && reciprocal < 9.2e18)
                    information.setExposureTime(1, static_cast<uint64_t>(reciprocal));
            }
        }
    }

    if (!information.has(atISOSpeedRatings) && mainIFD)
    {
        uint32_t iso = 0;
        if (const TiffTag* tag = ifd.findTag(34855, false); tag && tag->getUInt(parser, iso))
            information.setISOSpeedRatings(iso);
    }

    // Within one IFD the order is 36867, then 36868, then 306, and a later tag is read only when
    // the earlier ones gave no text. The first two count only in a main IFD.
    if (!information.has(atTimeStamp))
    {
        if ((mainIFD && (readText(ifd.findTag(36867, false), parser, MaxDateText, text) ||
                         readText(ifd.findTag(36868, false), parser, MaxDateText, text))) ||
            readText(ifd.findTag(306, false), parser, MaxDateText, text))
            information.setTimeStamp(text);
    }
}

}  // namespace FileInf
