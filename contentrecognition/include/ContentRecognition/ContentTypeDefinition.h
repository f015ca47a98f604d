#pragma once
// The constant record that describes one kind of content the carver can recognise: its name,
// its rank among candidates at one position, how a signature hit is validated and sized, the
// byte signatures that announce it, the sizes it may have, the file types it produces and the
// byte strings its recognizer searches for. The 183 records are generated from the content-type
// tables (ContentTypeDefinitions.cpp); every user refers to a record by its address.

#include "FileInf/EFileType.h"

#include <cstdint>

namespace Log
{
class ObjectDescriber;
}

namespace ContentRecognition
{

/// Whether a signature hit is checked by the recognizer at recognition time.
enum class EValidationMethod : uint32_t
{
    None = 0,     ///< a matching signature is enough to make a candidate
    Analyze = 1,  ///< the recognizer's one-time analysis must accept the candidate
};

/// How the extent of a found file is determined.
enum class ESizeCalculationMethod : uint32_t
{
    Analyze = 0,        ///< from the recognizer's results
    UntilNextFile = 1,  ///< from the start to the next recognised file, capped at MaxAllowedSize
};

/// Bit values combined in ContentTypeDefinition::ScanFlags.
enum EContentTypeFlags : uint32_t
{
    /// Once a file of this type is found, the type is not recognised again inside that file.
    DisableWithinFile = 2,
    /// With reassembly on, files of this type are left to the reassembly manager.
    Defragmentable = 4,
};

/// One alternative signature: Length bytes of Data found Offset bytes after the candidate's
/// first byte. Length 0 marks an unused entry (and ends the list).
struct HeaderSignature
{
    uint32_t Offset;
    uint8_t Length;  ///< 0 to 32
    uint8_t Data[32];
};

/// An option every content type over the record starts with; a null Key marks an unused entry.
struct DefaultOption
{
    const char* Key;
    const char* Value;
};

/// A byte string the recognizer searches for; Length 0 ends the list.
struct SearchKey
{
    uint8_t Length;  ///< 0 to 16
    uint8_t Data[16];
};

/// Plain constant data: no constructor, no virtual functions, nothing owned.
struct ContentTypeDefinition
{
    static constexpr uint32_t MaxSignatures = 12;
    static constexpr uint32_t MaxSignatureLength = 32;
    static constexpr uint32_t MaxFileTypes = 32;
    static constexpr uint32_t MaxDefaultOptions = 8;
    static constexpr uint32_t MaxSearchKeys = 8;

    char Name[48];  ///< NUL-terminated, at most 47 characters; several records share a name
    uint8_t Priority;  ///< candidates at one position are tried in ascending order
    EValidationMethod ValidationMethod;
    ESizeCalculationMethod SizeCalculationMethod;
    HeaderSignature HeaderSignatures[MaxSignatures];
    uint32_t NamingMethod;  ///< 1: a found file is named by its recognizer's result text
    uint32_t ScanFlags;     ///< EContentTypeFlags bits
    uint64_t MinAllowedSize;  ///< inclusive; applied to analysed sizes only
    uint64_t MaxAllowedSize;  ///< inclusive; also caps a file sized until the next file
    FileInf::EFileType FileTypeIds[MaxFileTypes];  ///< used entries first; 0 ends the list
    DefaultOption DefaultOptions[MaxDefaultOptions];
    SearchKey SearchKeys[MaxSearchKeys];

    /// For log lines: Name, Priority, ValidationMethod, SizeCalculationMethod, ScanFlags,
    /// MinAllowedSize and MaxAllowedSize.
    void describe(Log::ObjectDescriber& describer) const;
};

}  // namespace ContentRecognition
