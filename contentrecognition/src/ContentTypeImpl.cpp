/*
 * Wraps a constant definition record with the state that can change per analyzer: the enabled
 * switch and the option values. The constructor copies file types and options out of the record,
 * so setOption never touches the shared definition. Size limits and priority are read through the
 * definition pointer, which must therefore outlive the object.
 */
#include "ContentTypeImpl.h"

#include "ContentAnalyzerImpl.h"
#include "ContentRecognition/ContentTypeDefinition.h"

#include <cstring>

namespace ContentRecognition
{

ContentTypeImpl::ContentTypeImpl(const ContentTypeDefinition* definition,
                                 ContentAnalyzerImpl* analyzer, uint32_t typeIndex)
    : FDefinition(definition), FAnalyzer(analyzer), FTypeIndex(typeIndex)
{
    // ftUnknown ends the list early, so unused places at the array's tail are not counted as file
    // types.
    for (FileInf::EFileType id : definition->FileTypeIds) {
        if (id == FileInf::ftUnknown)
            break;
        FFileTypeIds.push_back(id);
    }
    for (const DefaultOption& option : definition->DefaultOptions)
        if (option.Key)
            FOptions[option.Key] = option.Value ? option.Value : "";
}

uint32_t ContentTypeImpl::fileTypeIdCount() const
{
    return static_cast<uint32_t>(FFileTypeIds.size());
}

FileInf::EFileType ContentTypeImpl::fileTypeIdAt(uint32_t index) const
{
    return index < FFileTypeIds.size() ? FFileTypeIds[index] : FileInf::ftUnknown;
}

void ContentTypeImpl::setEnabled(bool enabled)
{
    // Setting the present state again is not reported. The field is stored before the call, so the
    // analyzer already sees the new state.
    if (enabled == FEnabled)
        return;
    FEnabled = enabled;
    if (FAnalyzer)
        FAnalyzer->contentTypeEnabledChanged(FTypeIndex);
}

uint64_t ContentTypeImpl::maxAllowedSize() const { return FDefinition->MaxAllowedSize; }

uint64_t ContentTypeImpl::minAllowedSize() const { return FDefinition->MinAllowedSize; }

uint8_t ContentTypeImpl::priority() const { return FDefinition->Priority; }

bool ContentTypeImpl::hasOption(const char* key) const { return FOptions.count(key) != 0; }

bool ContentTypeImpl::getOption(const char* key, char* buffer, uint32_t size) const
{
    // A buffer of 0 bytes cannot even hold the terminator: nothing is written.
    if (size == 0 || !buffer)
        return false;
    const auto it = FOptions.find(key);
    if (it == FOptions.end())
        return false;
    const std::string& value = it->second;
    // A long value is cut and still counts as success: "abcdef" with size 4 yields "abc" and one
    // zero byte.
    const size_t copy = std::min<size_t>(value.size(), size - 1);
    std::memcpy(buffer, value.data(), copy);
    std::memset(buffer + copy, 0, size - copy);
    return true;
}

bool ContentTypeImpl::setOption(const char* key, const char* value)
{
    const auto it = FOptions.find(key);
    // Only keys that came with the definition can be set; an unknown one is refused, not added.
    if (it == FOptions.end())
        return false;
    it->second = value ? value : "";
    return true;
}

}  // namespace ContentRecognition
