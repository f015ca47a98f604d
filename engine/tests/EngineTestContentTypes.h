#pragma once
// A content type of the engine's tests, added to the process's content-type register before
// any engine (and so any content analyzer) is made. Its files say in their own bytes what they
// are:
//
//   "KXBLOB" u32 size u8 kind ...   one file of that size, of file type BMP (kind 0) or PCX (1);
//                                   kind 2: a BMP that ends before its first block of zeros (at
//                                   most that size), as a carver that finds a file's end in its
//                                   data does

#include "ContentRecognition/ContentRecognizer.h"
#include "ContentRecognition/ContentTypeDefinition.h"
#include "ContentRecognition/ContentTypeRegister.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace KxEngineTest
{

inline const ContentRecognition::ContentTypeDefinition& blobDefinition()
{
    static const ContentRecognition::ContentTypeDefinition definition = [] {
        ContentRecognition::ContentTypeDefinition d{};
        std::strcpy(d.Name, "EngineTestBlob");
        d.Priority = 100;
        d.ValidationMethod = ContentRecognition::EValidationMethod::Analyze;
        d.SizeCalculationMethod = ContentRecognition::ESizeCalculationMethod::Analyze;
        d.HeaderSignatures[0].Offset = 0;
        d.HeaderSignatures[0].Length = 6;
        std::memcpy(d.HeaderSignatures[0].Data, "KXBLOB", 6);
        d.MinAllowedSize = 16;
        d.MaxAllowedSize = 64 << 20;
        d.FileTypeIds[0] = FileInf::ftBMP;
        d.FileTypeIds[1] = FileInf::ftPCX;
        return d;
    }();
    return definition;
}

class BlobRecognizer : public ContentRecognition::ContentRecognizer
{
public:
    using ContentRecognizer::ContentRecognizer;

    ErrorCodes::EResult doAnalyze() override
    {
        const uint8_t* header = getDataOrThrow(6, 5);
        const uint32_t size = uint32_t(header[0]) | uint32_t(header[1]) << 8 | uint32_t(header[2]) << 16 |
                              uint32_t(header[3]) << 24;
        const uint8_t kind = header[4];
        if (kind == 2) {
            uint32_t end = 512;
            for (; end < size; end += 512) {
                const uint8_t* block = getDataOrThrow(end, 512);
                if (std::all_of(block, block + 512, [](uint8_t b) { return b == 0; }))
                    break;
            }
            addResult(FileInf::ftBMP, std::min(end, size), "");
            return ErrorCodes::resOK;
        }
        addResult(kind == 0 ? FileInf::ftBMP : FileInf::ftPCX, size, "");
        return ErrorCodes::resOK;
    }
};

inline std::shared_ptr<ContentRecognition::ContentRecognizer> createBlobRecognizer(Utils::DataView* view)
{
    return std::make_shared<BlobRecognizer>(view, &blobDefinition());
}

/// Adds the test type to the register once; call before making an engine.
inline void registerTestContentType()
{
    static const bool registered = [] {
        ContentRecognition::ContentTypeRegister::getInstance().add(&blobDefinition(), &createBlobRecognizer,
                                                                   "EngineTestBlob");
        return true;
    }();
    (void)registered;
}

/// The bytes of one blob: its header, then a pattern of the seed.
inline std::vector<uint8_t> blob(uint32_t size, uint8_t kind, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (uint32_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(seed + i * 7 + (i >> 8));
    std::memcpy(bytes.data(), "KXBLOB", 6);
    for (int b = 0; b < 4; ++b)
        bytes[6 + b] = uint8_t(size >> (8 * b));
    bytes[10] = kind;
    return bytes;
}

}  // namespace KxEngineTest
