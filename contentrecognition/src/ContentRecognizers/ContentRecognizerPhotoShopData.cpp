#include "ContentRecognizers/ContentRecognizerPhotoShopData.h"

#include "ContentRecognition/ContentTypeDefinition.h"
#include "ContentTypeDefinitions.h"
#include "Utils/ByteOrder.h"

#include <algorithm>

namespace ContentRecognition
{

namespace Psd
{
namespace
{

constexpr uint32_t HeaderSize = 26;
/// Version 1 limits of the format; version 2 (large documents) has 64-bit section lengths
/// that this walk does not read.
constexpr uint16_t MaxChannels = 56;
constexpr uint32_t MaxDimension = 30000;
/// Row byte counts are read this many bytes at a time.
constexpr uint32_t CountBlock = 4096;

/// The file sizes of the CS1 variant (Sinar CaptureShop).
constexpr uint64_t CaptureShopSizes[] = {12582980, 33292868, 44390468};

}  // namespace
}  // namespace Psd

ContentRecognizerPhotoShopData::ContentRecognizerPhotoShopData(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrPhotoShopData))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerPhotoShopData::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerPhotoShopData>(view);
}

ErrorCodes::EResult ContentRecognizerPhotoShopData::doAnalyze()
{
    using namespace Psd;
    const uint8_t* header = getDataOrThrow(0, HeaderSize);
    const uint16_t version = Utils::fromBigEndian16(header + 4);
    const uint16_t channels = Utils::fromBigEndian16(header + 12);
    const uint32_t height = Utils::fromBigEndian32(header + 14);
    const uint32_t width = Utils::fromBigEndian32(header + 18);
    const uint16_t depth = Utils::fromBigEndian16(header + 22);
    if (version != 1 || channels < 1 || channels > MaxChannels)
        return ErrorCodes::resOK;
    if (width < 1 || width > MaxDimension || height < 1 || height > MaxDimension)
        return ErrorCodes::resOK;
    if (!(depth == 1 || depth == 8 || depth == 16 || depth == 32))
        return ErrorCodes::resOK;

    // Colour-mode data, image resources, layer and mask information: each a 32-bit length and
    // its bytes. Three 32-bit steps cannot overflow 64 bits.
    const uint64_t limit = FDefinition->MaxAllowedSize;
    uint64_t offset = HeaderSize;
    for (int section = 0; section < 3; ++section) {
        offset += 4 + uint64_t(Utils::fromBigEndian32(getDataOrThrow(offset, 4)));
        if (offset > limit)
            return ErrorCodes::resOK;
    }
    const uint16_t compression = Utils::fromBigEndian16(getDataOrThrow(offset, 2));
    offset += 2;

    // The limits keep every product below 2^40.
    const uint64_t rows = uint64_t(channels) * height;
    if (compression == 0) {
        offset += (uint64_t(width) * depth + 7) / 8 * rows;
    } else if (compression == 1) {
        // One 16-bit byte count per row and channel, then the packed rows.
        uint64_t packed = 0;
        uint64_t left = rows * 2;
        uint64_t at = offset;
        while (left != 0) {
            const uint32_t block = static_cast<uint32_t>(std::min<uint64_t>(left, CountBlock));
            const uint8_t* counts = getDataOrThrow(at, block);
            for (uint32_t i = 0; i < block; i += 2)
                packed += Utils::fromBigEndian16(counts + i);
            at += block;
            left -= block;
            if (at > limit)
                return ErrorCodes::resOK;
        }
        offset = at + packed;
    } else {
        return ErrorCodes::resOK;
    }

    const bool captureShop = std::find(std::begin(CaptureShopSizes), std::end(CaptureShopSizes),
                                       offset) != std::end(CaptureShopSizes);
    addResult(captureShop ? FileInf::ftCS1 : FileInf::ftPSD, offset, "");
    return ErrorCodes::resOK;
}

}  // namespace ContentRecognition
