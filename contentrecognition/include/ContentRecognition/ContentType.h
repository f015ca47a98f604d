#pragma once
// A content type inside one content analyzer: a static definition, the switch that says
// whether the type takes part in recognition, the file types it produces and its text options.
// The engine enables exactly the types whose file types the user asked for before each scan.
// Content types belong to their analyzer and are used by one thread at a time.

#include "FileInf/EFileType.h"

#include <cstdint>
#include <map>
#include <string>

namespace ContentRecognition
{

struct ContentTypeDefinition;

class ContentType
{
public:
    using OptionMap = std::map<std::string, std::string>;

    virtual const ContentTypeDefinition* definition() const = 0;
    /// The definition's file types up to its first 0 (at most 32).
    virtual uint32_t fileTypeIdCount() const = 0;
    /// The file type at the index; 0 (unknown) when the index is not below the count.
    virtual FileInf::EFileType fileTypeIdAt(uint32_t index) const = 0;
    /// A change takes effect at the analyzer's next probe, also in the middle of a scan.
    virtual void setEnabled(bool enabled) = 0;
    virtual bool isEnabled() const = 0;
    virtual uint64_t maxAllowedSize() const = 0;
    virtual uint64_t minAllowedSize() const = 0;
    virtual uint8_t priority() const = 0;
    /// Keys are compared byte by byte, case included. The set of keys is fixed by the
    /// definition's default options.
    virtual bool hasOption(const char* key) const = 0;
    /// Copies the value of a stored key into the buffer, cut to size - 1 bytes and zero-filled
    /// behind it. False, and nothing written, for a key that is not stored or a size of 0.
    virtual bool getOption(const char* key, char* buffer, uint32_t size) const = 0;
    /// Replaces the value of a stored key; false, and nothing changed, for any other key.
    virtual bool setOption(const char* key, const char* value) = 0;
    /// The whole option map; recognizers receive a copy when they are created.
    virtual const OptionMap& options() const = 0;
    virtual ~ContentType();
};

}  // namespace ContentRecognition
