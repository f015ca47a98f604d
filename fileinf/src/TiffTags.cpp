/*
 * Turns numeric TIFF field types and tag ids into sizes and names from constant tables. The same
 * tag id can mean different things in different directories, so tiffTagName first picks a table by
 * the parent tag and then searches it. Unknown input gets a fallback value instead of an error.
 */
#include "FileInf/TiffTags.h"

#include <algorithm>
#include <iterator>
#include <span>

namespace FileInf
{

namespace
{

struct TiffFieldTypeRow
{
    uint16_t FType;
    const char* FName;
    uint32_t FSize;
};

struct TiffTagRow
{
    uint16_t FTag;
    const char* FName;
};

#include "TiffTagTable.inc"

constexpr TiffTagRow kInteropTags[] = {{1, "INTEROP/InteroperabilityIndex"}};

constexpr uint16_t kExifIFDTag = 34665;
constexpr uint16_t kGpsIFDTag = 34853;
constexpr uint16_t kInteropIFDTag = 40965;

template <std::size_t N>
constexpr bool sortedById(const TiffTagRow (&rows)[N])
{
    // Equal neighbours fail too, so an id cannot appear twice in a checked table.
    for (std::size_t i = 1; i < N; ++i)
        if (rows[i - 1].FTag >= rows[i].FTag)
            return false;
    return true;
}

static_assert(sortedById(kMainTags) && sortedById(kExifTags) && sortedById(kGpsTags),
              "tag tables are sorted by id for the binary search");

const TiffFieldTypeRow* findFieldType(uint16_t fieldType)
{
    for (const TiffFieldTypeRow& row : kFieldTypes)
        if (row.FType == fieldType)
            return &row;
    return nullptr;
}

const char* findTag(std::span<const TiffTagRow> rows, uint16_t tagId, const char* unknown)
{
    // The search stops at the first id not below tagId, which may be another one: 0 in
    // kInteropTags lands on the row for 1. The id is therefore compared again.
    const auto it = std::lower_bound(rows.begin(), rows.end(), tagId,
                                     [](const TiffTagRow& row, uint16_t id) { return row.FTag < id; });
    return (it != rows.end() && it->FTag == tagId) ? it->FName : unknown;
}

}  // namespace

uint32_t tiffFieldTypeSize(uint16_t fieldType)
{
    const TiffFieldTypeRow* row = findFieldType(fieldType);
    // An unknown type counts as one byte per element, so 5 elements make 5 bytes.
    return row ? row->FSize : 1;
}

const char* tiffFieldTypeName(uint16_t fieldType)
{
    const TiffFieldTypeRow* row = findFieldType(fieldType);
    return row ? row->FName : "<UNKNOWN>";
}

const char* tiffTagName(uint16_t parentTagId, uint16_t tagId)
{
    switch (parentTagId)
    {
    case kExifIFDTag: return findTag(kExifTags, tagId, "<EXIF/UNKNOWN>");
    case kGpsIFDTag: return findTag(kGpsTags, tagId, "<GPS/UNKNOWN>");
    case kInteropIFDTag: return findTag(kInteropTags, tagId, "<INTEROP/UNKNOWN>");
    default: return findTag(kMainTags, tagId, "<UNKNOWN>");
    }
}

}  // namespace FileInf
