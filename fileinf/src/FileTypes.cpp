#include "FileInf/FileTypes.h"

#include <cstddef>
#include <iterator>

namespace FileInf
{

namespace
{

// Static data: complete at compile time, so there is nothing to build on first use and no
// first use that could race with another thread.
constexpr FileTypeInfo kFileTypes[] = {
#include "FileTypeTable.inc"
};

static_assert(std::size(kFileTypes) == kFileTypeCount, "the catalogue has one row per id");

constexpr bool isComplete(const FileTypeInfo& row)
{
    return row.FName != nullptr && row.FName[0] != '\0' && row.FDescription != nullptr &&
           row.FDescription[0] != '\0' && row.FExtension != nullptr && row.FExtension[0] != '\0';
}

constexpr bool allRowsComplete()
{
    for (const FileTypeInfo& row : kFileTypes)
        if (!isComplete(row))
            return false;
    return true;
}

// A row with a missing definition is a build error rather than a log line at run time.
static_assert(allRowsComplete(), "every row of the catalogue has a name, description and extension");

constexpr FileTypeInfo kUnknownRow = {fcOther, "<Unknown>", "<Unknown>", "xxx"};

constexpr bool isRow(EFileType type)
{
    return type >= 0 && type < kFileTypeCount;
}

constexpr char asciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringAsciiCase(std::string_view text, const char* lowerCase)
{
    std::size_t i = 0;
    for (; i < text.size(); ++i)
    {
        if (lowerCase[i] == '\0' || asciiLower(text[i]) != lowerCase[i])
            return false;
    }
    return lowerCase[i] == '\0';
}

}  // namespace

const FileTypeInfo& getFileTypeInfo(EFileType type)
{
    return isRow(type) ? kFileTypes[type] : kUnknownRow;
}

const char* getFileTypeName(EFileType type)
{
    return getFileTypeInfo(type).FName;
}

const char* getFileCategoryName(EFileCategory category)
{
    switch (category)
    {
    case fcImage: return "Image";
    case fcVideo: return "Video";
    case fcAudio: return "Audio";
    case fcText: return "Text";
    case fcDocument: return "Document";
    case fcArchive: return "Archive";
    case fcOther: return "Other";
    }
    return "<Unknown>";
}

EFileType findFileTypeByExtension(std::string_view extension)
{
    // Ascending id order: shared extensions resolve to their lowest id ("tif" is 19, not 24).
    for (int32_t id = 0; id < kFileTypeCount; ++id)
    {
        if (equalsIgnoringAsciiCase(extension, kFileTypes[id].FExtension))
            return static_cast<EFileType>(id);
    }
    return ftUnknown;
}

EFileCategory getFileTypeCategory(EFileType type)
{
    return getFileTypeInfo(type).FCategory;
}

const char* getFileTypeDescription(EFileType type)
{
    return getFileTypeInfo(type).FDescription;
}

const char* getFileTypeExtension(EFileType type)
{
    return getFileTypeInfo(type).FExtension;
}

}  // namespace FileInf
