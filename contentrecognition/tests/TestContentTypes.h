#pragma once
// Content types of the carver's tests, with a recognizer that does what the candidate's bytes
// tell it, so a fixture says in its own bytes what each file is:
//
//   [signature][command][arguments]   the command byte follows the two signature bytes
//   'S' u32 size        one result [0, size)
//   'T' u32 a, u32 b    two results, [0, a) and [0, b)
//   'E' u32 size        one result, then a read the view cannot serve (DataAccessError)
//   'A'                 throws std::bad_alloc (a hostile size asked for too much memory)
//   'C' u8 code         returns that code
//   'X' u32 b, u32 e, u32 b2, u32 e2   one result of the extents [b, e) and [b2, e2)
//   'N' (or anything else)             no result
//
// Types sized until the next file never run the command.

#include "ContentRecognition/ContentRecognizer.h"
#include "ContentRecognition/ContentTypeDefinition.h"
#include "ContentRecognition/ContentTypeRegister.h"
#include "Utils/DataView.h"
#include "Utils/ExtentSet.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace KxCarveTest
{

using ContentRecognition::ContentTypeDefinition;
using ContentRecognition::EValidationMethod;
using ContentRecognition::ESizeCalculationMethod;

struct Signature
{
    uint32_t offset;
    std::string bytes;
};

inline ContentTypeDefinition makeDefinition(const char* name, uint8_t priority,
                                            EValidationMethod validation,
                                            ESizeCalculationMethod sizing,
                                            std::vector<Signature> signatures, uint32_t flags,
                                            uint64_t min, uint64_t max,
                                            std::vector<FileInf::EFileType> ids)
{
    ContentTypeDefinition d{};
    std::strncpy(d.Name, name, sizeof(d.Name) - 1);
    d.Priority = priority;
    d.ValidationMethod = validation;
    d.SizeCalculationMethod = sizing;
    for (size_t i = 0; i < signatures.size(); ++i) {
        d.HeaderSignatures[i].Offset = signatures[i].offset;
        d.HeaderSignatures[i].Length = static_cast<uint8_t>(signatures[i].bytes.size());
        std::memcpy(d.HeaderSignatures[i].Data, signatures[i].bytes.data(), signatures[i].bytes.size());
    }
    d.ScanFlags = flags;
    d.MinAllowedSize = min;
    d.MaxAllowedSize = max;
    for (size_t i = 0; i < ids.size(); ++i)
        d.FileTypeIds[i] = ids[i];
    return d;
}

inline uint32_t readU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

class CommandRecognizer : public ContentRecognition::ContentRecognizer
{
public:
    using ContentRecognizer::ContentRecognizer;

    static inline int FAnalyses = 0;  ///< doAnalyze calls, for the tests that count them

    ErrorCodes::EResult doAnalyze() override
    {
        ++FAnalyses;
        const uint8_t* c = getDataOrThrow(2, 17);
        const FileInf::EFileType id = FDefinition->FileTypeIds[0];
        switch (c[0]) {
        case 'S':
            addResult(id, readU32(c + 1), "");
            break;
        case 'T':
            addResult(id, readU32(c + 1), "");
            addResult(id, readU32(c + 5), "");
            break;
        case 'E':
            addResult(id, readU32(c + 1), "");
            getDataOrThrow(uint64_t(1) << 40, 1);
            break;
        case 'A':
            throw std::bad_alloc();
        case 'C':
            return static_cast<ErrorCodes::EResult>(c[1]);
        case 'X': {
            Utils::ExtentSet extents;
            extents.append(readU32(c + 1), readU32(c + 5));
            extents.append(readU32(c + 9), readU32(c + 13));
            addResult(id, extents, "named by its recognizer, longer than thirty-nine bytes");
            break;
        }
        default:
            break;
        }
        return ErrorCodes::resOK;
    }
};

/// Rows of the test register; the enumerators are the type indexes.
enum TestRow : uint32_t
{
    rowSized,       ///< "SZ", analysed, min 16, max 1 MiB
    rowValidated,   ///< "VA", validated by analysis at recognition, priority 100
    rowWithin,      ///< "WI", not found again inside its own files
    rowJunk,        ///< "JU", until the next file, max 8000
    rowJunkLong,    ///< "JV", until the next file, max 32000000
    rowTape,        ///< "ustar" at 257, validated
    rowDefrag,      ///< "DF", validated, left to a reassembly manager
    rowTwin,        ///< "SZ" too, priority 100: equal-priority ordering
    rowNamed,       ///< "NM", names its files
    rowEmpty,       ///< "EM", until the next file, max 0
    rowCount
};

inline const std::vector<ContentTypeDefinition>& testDefinitions()
{
    using V = EValidationMethod;
    using S = ESizeCalculationMethod;
    static const std::vector<ContentTypeDefinition> definitions = [] {
        std::vector<ContentTypeDefinition> d(rowCount);
        d[rowSized] = makeDefinition("Sized", 100, V::None, S::Analyze, {{0, "SZ"}}, 0, 16,
                                     1 << 20, {FileInf::ftBMP, FileInf::ftPCX});
        d[rowValidated] = makeDefinition("Validated", 100, V::Analyze, S::Analyze, {{0, "VA"}}, 0,
                                         16, 1 << 20, {FileInf::ftPNG});
        d[rowWithin] = makeDefinition("Within", 150, V::None, S::Analyze, {{0, "WI"}},
                                      ContentRecognition::DisableWithinFile, 16, 1 << 20,
                                      {FileInf::ftGIF});
        d[rowJunk] = makeDefinition("Junk", 255, V::None, S::UntilNextFile, {{0, "JU"}}, 0, 512,
                                    8000, {FileInf::ftZOO});
        d[rowJunkLong] = makeDefinition("Junk", 255, V::None, S::UntilNextFile, {{0, "JV"}}, 0,
                                        512, 32000000, {FileInf::ftWRI});
        d[rowTape] = makeDefinition("Tape", 250, V::Analyze, S::Analyze, {{257, "ustar"}}, 0, 16,
                                    1 << 20, {FileInf::ftTAR});
        d[rowDefrag] = makeDefinition("Defrag", 250, V::Analyze, S::Analyze, {{0, "DF"}},
                                      ContentRecognition::Defragmentable, 16, 1 << 20,
                                      {FileInf::ftGenericJPEG});
        d[rowTwin] = makeDefinition("Twin", 100, V::None, S::Analyze, {{0, "SZ"}}, 0, 16, 1 << 20,
                                    {FileInf::ftTIFF});
        d[rowNamed] = makeDefinition("Named", 100, V::None, S::Analyze, {{0, "NM"}}, 0, 16,
                                     1 << 20, {FileInf::ftZIP});
        d[rowNamed].NamingMethod = 1;
        d[rowEmpty] = makeDefinition("Empty", 255, V::None, S::UntilNextFile, {{0, "EM"}}, 0, 0,
                                     0, {FileInf::ftSIT});
        return d;
    }();
    return definitions;
}

template <TestRow Row>
std::shared_ptr<ContentRecognition::ContentRecognizer> createCommandRecognizer(Utils::DataView* view)
{
    return std::make_shared<CommandRecognizer>(view, &testDefinitions()[Row]);
}

/// A register of the test rows, in row order.
inline const ContentRecognition::ContentTypeRegister& testRegister()
{
    static const ContentRecognition::ContentTypeRegister* types = [] {
        auto* r = new ContentRecognition::ContentTypeRegister;
        const auto& d = testDefinitions();
        r->add(&d[rowSized], &createCommandRecognizer<rowSized>, "Sized");
        r->add(&d[rowValidated], &createCommandRecognizer<rowValidated>, "Validated");
        r->add(&d[rowWithin], &createCommandRecognizer<rowWithin>, "Within");
        r->add(&d[rowJunk], &createCommandRecognizer<rowJunk>, "Junk");
        r->add(&d[rowJunkLong], &createCommandRecognizer<rowJunkLong>, "JunkLong");
        r->add(&d[rowTape], &createCommandRecognizer<rowTape>, "Tape");
        r->add(&d[rowDefrag], &createCommandRecognizer<rowDefrag>, "Defrag");
        r->add(&d[rowTwin], &createCommandRecognizer<rowTwin>, "Twin");
        r->add(&d[rowNamed], &createCommandRecognizer<rowNamed>, "Named");
        r->add(&d[rowEmpty], &createCommandRecognizer<rowEmpty>, "Empty");
        return r;
    }();
    return *types;
}

/// A device of blocks filled with a byte no test signature starts with.
class Image
{
public:
    explicit Image(size_t bytes, uint8_t filler = 0x2E) : FBytes(bytes, filler) {}

    Image& put(uint64_t offset, const std::string& bytes)
    {
        std::memcpy(FBytes.data() + offset, bytes.data(), bytes.size());
        return *this;
    }
    Image& putU32(uint64_t offset, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            FBytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
        return *this;
    }
    /// signature + 'S' + size at offset.
    Image& sized(uint64_t offset, const std::string& signature, uint32_t size)
    {
        return put(offset, signature + "S").putU32(offset + signature.size() + 1, size);
    }
    Image& fill(uint64_t offset, uint64_t length, uint8_t value)
    {
        std::memset(FBytes.data() + offset, value, length);
        return *this;
    }

    std::vector<uint8_t> FBytes;
};

}  // namespace KxCarveTest
