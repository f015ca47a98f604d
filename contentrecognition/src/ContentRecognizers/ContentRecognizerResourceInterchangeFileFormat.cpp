/*
 * Sizes a RIFF or RIFX file from the length in its 12-byte header and picks the file type from the
 * form code behind that length. An unknown form still gives a result, under the generic RIFF type.
 * Little-endian AVI files are then extended over the continuation chunks that follow directly.
 */
#include "ContentRecognizers/ContentRecognizerResourceInterchangeFileFormat.h"

#include "ContentRecognition/ContentTypeDefinition.h"
#include "ContentTypeDefinitions.h"
#include "Log/Log.h"
#include "Utils/ByteOrder.h"
#include "Utils/DataAccessError.h"

#include <cstring>
#include <string>

namespace ContentRecognition
{

namespace Riff
{
namespace
{

struct FormType
{
    // Four characters plus the literal's NUL; the comparison takes only the first four, so blanks
    // as in "AVI " count.
    char form[5];
    FileInf::EFileType id;
};

constexpr FormType FormTypes[] = {
    {"AVI ", FileInf::ftAVI}, {"WAVE", FileInf::ftWAV}, {"RMID", FileInf::ftRMI},
    {"CDRA", FileInf::ftCDR}, {"CDRB", FileInf::ftCDT}, {"CDR9", FileInf::ftPAT},
    {"CMX1", FileInf::ftCMX}, {"ACON", FileInf::ftANI}, {"DLS ", FileInf::ftDLS},
    {"WEBP", FileInf::ftWEBP}, {"QLCM", FileInf::ftQCP},
};

}  // namespace
}  // namespace Riff

ContentRecognizerResourceInterchangeFileFormat::ContentRecognizerResourceInterchangeFileFormat(
    Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrResourceInterchangeFileFormat))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerResourceInterchangeFileFormat::create(
    Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerResourceInterchangeFileFormat>(view);
}

ErrorCodes::EResult ContentRecognizerResourceInterchangeFileFormat::doAnalyze()
{
    using namespace Riff;
    const uint8_t* header = getDataOrThrow(0, 12);
    bool bigEndian;
    // The fourth letter gives the byte order: "RIFF" is little-endian, "RIFX" big-endian.
    if (header[3] == 'F')
        bigEndian = false;
    else if (header[3] == 'X')
        bigEndian = true;
    else
        return ErrorCodes::resOK;
    const uint32_t length =
        bigEndian ? Utils::fromBigEndian32(header + 4) : Utils::fromLittleEndian32(header + 4);
    // The length leaves out the 8 bytes of tag and length field. Widening first keeps a length
    // near 2^32 from wrapping.
    uint64_t size = uint64_t(length) + 8;

    FileInf::EFileType id = FileInf::ftRIFF;
    for (const FormType& type : FormTypes)
        if (std::memcmp(header + 8, type.form, 4) == 0)
            id = type.id;
    if (id == FileInf::ftRIFF) {
        KX_LOG_THIS(Log::llDebug) << "Unrecognized RIFF content: "
                                  << std::string(header + 8, header + 12);
    }

    if (id == FileInf::ftAVI && !bigEndian) {
        // An AVI over 1 GiB (OpenDML) goes on in "RIFF" chunks of form "AVIX" directly behind
        // the first one; they belong to the file as long as it stays within the type's limit.
        const uint64_t limit = FDefinition->MaxAllowedSize;
        try {
            for (;;) {
                const uint8_t* next = getDataOrThrow(size, 12);
                if (std::memcmp(next, "RIFF", 4) != 0 || std::memcmp(next + 8, "AVIX", 4) != 0)
                    break;
                // With size 1008 and a chunk length of 500, the chunk ends at 1516. Each end lies
                // at least 8 bytes further on, so the loop terminates.
                const uint64_t end = size + 8 + Utils::fromLittleEndian32(next + 4);
                if (end > limit)
                    break;
                // Taken over only after both checks, so a foreign, oversized or unreadable chunk
                // leaves the size at the last accepted end.
                size = end;
            }
        } catch (const Utils::DataAccessError&) {
            // The data ends behind the file: nothing follows it.
        }
    }
    addResult(id, size, "");
    return ErrorCodes::resOK;
}

}  // namespace ContentRecognition
