#pragma once
// The file-type handler of Sigma/Foveon X3F raw files: picture size from the header, camera
// data from the Exif block of an embedded preview and from the property section.

#include "FileInf/FileTypeHandler.h"
#include "FileInf/FileTypeHandlerEntry.h"

#include <cstdint>
#include <string>

namespace FileInf
{

class FileTypeFoveonX3F final : public FileTypeHandler
{
public:
    using FileTypeHandler::FileTypeHandler;

    /// False when the section directory is not in the last two blocks or lists over 100 sections.
    bool analyze() override;

    /// Signature "FOVb".
    static const FileTypeHandlerEntry Entry;

private:
    /// The Exif block of a JPEG preview inside the IMA section at offset.
    void readPreview(uint64_t offset, uint32_t length);
    /// The name/value pairs of the PROP section at offset, at most 1024 of them; pairs whose
    /// strings cannot be read are skipped.
    void readProperties(uint64_t offset, uint32_t length);
    /// A zero-terminated UTF-16LE string as UTF-8; false when it cannot be read whole.
    bool readString(uint64_t position, std::string& text);
    void applyProperty(const std::string& name, const std::string& value);
};

}  // namespace FileInf
