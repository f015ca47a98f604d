/*
 * Recognizes camera images by their first six bytes and a two-byte mark at offset 28, and reports
 * them as ftDC2. The length stored at offset 6 becomes the estimated file size and also serves as
 * the key into a small table, which supplies model, dimensions and bit depth.
 */
#include "FileInf/FileTypeDC2.h"

#include "Utils/ByteOrder.h"

namespace FileInf
{

constinit const FileTypeHandlerEntry FileTypeDC2::Entry = {
    {{6, {0x01, 0x20, 0x01, 0x00, 0x00, 0x00}},
     {6, {0x01, 0x20, 0x0D, 0x00, 0x00, 0x00}},
     {6, {0x01, 0x20, 0x01, 0x00, 0x01, 0x00}},
     {6, {0x01, 0x20, 0x0D, 0x00, 0x01, 0x00}}},
    &createHandler<FileTypeDC2>,
};

namespace
{

// The image sizes the cameras write, with what they tell about the picture.
struct KnownImage
{
    uint32_t FLength;
    const char* FModel;
    uint32_t FWidth, FHeight, FBitsPerPixel;
};
constexpr KnownImage kKnownImages[] = {
    {62464, "DC20", 249, 242, 4},
    {124928, "DC20", 501, 242, 8},
    {1652736, "DCS200", 1536, 1024, 8},
};

}  // namespace

bool FileTypeDC2::analyze()
{
    // Both bytes must be 0xFF; nothing is written to the record until this holds.
    const uint8_t* marker = getDataOrThrow(28, 2);
    if (marker[0] != 0xFF || marker[1] != 0xFF)
        return false;
    const uint32_t length = Utils::fromLittleEndian32(getDataOrThrow(6, 4));

    FileInformation& record = *FInformation;
    record.setByteOrder(LSB);
    record.setEstimatedFileSize(length);
    // A length of 124928 gives 501 x 242 at 8 bits. A length outside the table still yields ftDC2,
    // with brand, model and dimensions left unset.
    for (const KnownImage& image : kKnownImages)
    {
        if (image.FLength != length)
            continue;
        record.setDeviceBrand("Kodak");
        record.setDeviceModel(image.FModel);
        record.setWidth(image.FWidth);
        record.setHeight(image.FHeight);
        record.setBitsPerPixel(image.FBitsPerPixel);
    }
    record.setFileType(ftDC2);
    return true;
}

}  // namespace FileInf
