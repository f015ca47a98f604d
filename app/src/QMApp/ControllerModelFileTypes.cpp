// The file types the controller offers, in display order, and the metadata rows shown for a
// found file of each type.

#include "QMApp/ControllerModel.h"

#include "Application/Controller.h"
#include "FileInf/FileTypes.h"
#include "Log/Log.h"
#include "OEM/Group.h"
#include "OEM/Value.h"
#include "Platform/Locale.h"
#include "QM/Quillmark.h"
#include "QMApp/OEMRead.h"
#include "Translation/VariableSet.h"
#include "Utils/StringUtils.h"
#include "Utils/UnicodeConversion.h"

#include <cerrno>
#include <cstdlib>
#include <map>
#include <optional>
#include <string_view>

namespace QMApp
{

namespace
{

/// Adds the names of the group's true bool values (full name -> name without sort prefix).
void collectElements(const OEM::Group& group, std::map<std::string, std::string>& elements)
{
    for (int32_t i = 0; i < group.valueCount(); ++i) {
        const OEM::Value& value = group.valueAt(i);
        if (OEMRead::boolOf(value))
            elements.emplace(value.getName(), ControllerModel::stripSortPrefix(value.getName()));
    }
}

const OEM::Group* childGroup(const OEM::Group& group, const std::string& name)
{
    const int32_t index = group.findGroup(name);
    return index < 0 ? nullptr : &group.groupAt(index);
}

/// Reads count decimal digits at position; false when there are fewer.
bool readDigits(const std::string& text, size_t& position, size_t count, int32_t& value)
{
    if (position + count > text.size())
        return false;
    value = 0;
    for (size_t end = position + count; position < end; ++position) {
        if (text[position] < '0' || text[position] > '9')
            return false;
        value = value * 10 + (text[position] - '0');
    }
    return true;
}

bool readSeparator(const std::string& text, size_t& position, std::string_view allowed)
{
    if (position >= text.size() || allowed.find(text[position]) == std::string_view::npos)
        return false;
    ++position;
    return true;
}

/// 0 Sunday to 6 Saturday of a Gregorian date (month 1 to 12).
int32_t weekdayOf(int32_t year, int32_t month, int32_t day)
{
    static const int32_t kMonthOffsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    if (month < 3)
        --year;
    return (year + year / 4 - year / 100 + year / 400 + kMonthOffsets[month - 1] + day) % 7;
}

/// A date and time as the parsers write them ("2023:11:14 22:13:20" from Exif and raw
/// photos, "2023/11/14 22:13:20", "2023-11-14T22:13:20", seconds optional, anything after
/// ignored): the fields, else nothing.
std::optional<Utils::DateTimeFields> readTimeStamp(const std::string& text)
{
    Utils::DateTimeFields fields;
    size_t position = 0;
    int32_t month = 0;
    if (!readDigits(text, position, 4, fields.year) || !readSeparator(text, position, ":/-") ||
        !readDigits(text, position, 2, month) || !readSeparator(text, position, ":/-") ||
        !readDigits(text, position, 2, fields.day) || !readSeparator(text, position, " T") ||
        !readDigits(text, position, 2, fields.hour) || !readSeparator(text, position, ":") ||
        !readDigits(text, position, 2, fields.minute))
        return std::nullopt;
    if (readSeparator(text, position, ":") && !readDigits(text, position, 2, fields.second))
        return std::nullopt;
    if (fields.year < 1 || month < 1 || month > 12 || fields.day < 1 || fields.day > 31 || fields.hour > 23 ||
        fields.minute > 59 || fields.second > 60)
        return std::nullopt;
    fields.month = month - 1;
    fields.weekday = weekdayOf(fields.year, month, fields.day);
    return fields;
}

/// Whether the stamp is the "no date" cameras write ("0000:00:00 00:00:00", blanks).
bool isEmptyTimeStamp(const std::string& text)
{
    return text.find_first_not_of("0:/- T") == std::string::npos;
}

/// A date and time read from a file, in the user's date and time format with the year whole (a
/// photo of 1999 and one of 2099 must not read alike); a text that reads as none stays as
/// written.
std::string localizedTimeStamp(const std::string& text)
{
    const std::optional<Utils::DateTimeFields> fields = readTimeStamp(text);
    if (!fields)
        return text;
    return Platform::formatLocalized(*fields, Platform::lfDateFullYear) + " " +
           Platform::formatLocalized(*fields, Platform::lfTime);
}

}  // namespace

std::string ControllerModel::stripSortPrefix(const std::string& name)
{
    const size_t blank = name.find(' ');
    if (blank == std::string::npos)
        return name;
    // The text before the blank must read completely as a decimal integer (leading tabs and a
    // sign allowed); an empty text before a leading blank counts too.
    const std::string prefix = name.substr(0, blank);
    if (!prefix.empty()) {
        size_t start = prefix.find_first_not_of('\t');
        if (start == std::string::npos)
            return name;
        if (prefix[start] == '+' || prefix[start] == '-')
            ++start;
        if (start == prefix.size() || prefix.find_first_not_of("0123456789", start) != std::string::npos)
            return name;
    }
    return name.substr(blank + 1);
}

void ControllerModel::initFileTypes()
{
    FMetaInfo.assign(FileInf::kFileTypeCount, {});
    FFileTypes.clear();
    std::map<std::string, FileInf::EFileType> ordered;
    for (uint32_t i = 0; i < FEngine->getFileTypeCount(); ++i) {
        const FileInf::EFileType type = FEngine->getFileType(i);
        ordered.emplace(std::to_string(FileInf::getFileTypeCategory(type)) + " " + FileInf::getFileTypeName(type), type);
    }
    for (const auto& [text, type] : ordered)
        FFileTypes.push_back(type);

    const OEM::Group& metaInfo = FController.oem().group("Settings/MetaInfo");
    for (int32_t id = 0; id < FileInf::kFileTypeCount; ++id) {
        const auto type = static_cast<FileInf::EFileType>(id);
        const std::string typeName = FileInf::getFileTypeName(type);
        std::map<std::string, std::string> elements;
        collectElements(metaInfo, elements);
        if (const OEM::Group* category =
                childGroup(metaInfo, FileInf::getFileCategoryName(FileInf::getFileTypeCategory(type)))) {
            collectElements(*category, elements);
            if (const OEM::Group* typeGroup = childGroup(*category, typeName))
                collectElements(*typeGroup, elements);
        }
        std::vector<FileInf::EAttribute>& list = FMetaInfo[static_cast<size_t>(id)];
        for (const auto& [fullName, element] : elements) {
            const FileInf::EAttribute attribute = FileInf::findAttribute(element);
            if (attribute < FileInf::kAttributeCount) {
                list.push_back(attribute);
            } else {
                KX_LOG_LINE_(Log::llError).setContext(FController) << "While processing " << typeName << ": " << element
                                                                   << " isn't a valid file info element name ";
            }
        }
        if (list.empty()) {
            KX_LOG_LINE_(Log::llWarning).setContext(FController)
                << "FileType " << typeName << " has no defined metainfo elements";
        }
    }
}

const std::vector<FileInf::EAttribute>& ControllerModel::getMetaInfo(FileInf::EFileType type) const
{
    static const std::vector<FileInf::EAttribute> kNone;
    if (type < 0 || static_cast<size_t>(type) >= FMetaInfo.size())
        return kNone;
    return FMetaInfo[static_cast<size_t>(type)];
}

void ControllerModel::getItemProperties(const FileInf::FileInformation& information,
                                        std::vector<std::pair<std::wstring, std::wstring>>& rows)
{
    // The values are texts from the card: they enter the translation only as variables, never
    // as part of a key or a template.
    Translation::VariableSet variables;
    for (int32_t id = 0; id < FileInf::kAttributeCount; ++id) {
        const auto attribute = static_cast<FileInf::EAttribute>(id);
        const std::string text = information.getAttributeText(attribute);
        variables.set(FileInf::getAttributeName(attribute),
                      attribute == FileInf::atTimeStamp ? localizedTimeStamp(text) : text);
    }
    // The type as the user knows it ("Exif JPEG"); the variable FileType holds its identifier.
    variables.set("FileTypeDescription", FileInf::getFileTypeDescription(information.getFileType()));
    for (const FileInf::EAttribute attribute : getMetaInfo(information.getFileType())) {
        // A value the file does not give has no row: its label and units alone say nothing.
        const std::string text = information.getAttributeText(attribute);
        if (Utils::trim(text, " \t").empty() || (attribute == FileInf::atTimeStamp && isEmptyTimeStamp(text)))
            continue;
        const std::string prefix = std::string("MetaInfo.") + FileInf::getAttributeName(attribute);
        rows.emplace_back(FController.translate(prefix + ".Label", variables),
                          FController.translate(prefix + ".Value", variables));
    }
}

}  // namespace QMApp
