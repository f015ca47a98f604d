#pragma once
// The only implementation of ContentType: a definition, an enabled switch, the definition's
// file types and its options, owned by one analyzer.

#include "ContentRecognition/ContentType.h"

#include <vector>

namespace ContentRecognition
{

class ContentAnalyzerImpl;

class ContentTypeImpl : public ContentType
{
public:
    /// analyzer (may be null) is told of every change of the enabled switch, with typeIndex.
    ContentTypeImpl(const ContentTypeDefinition* definition, ContentAnalyzerImpl* analyzer,
                    uint32_t typeIndex);

    const ContentTypeDefinition* definition() const override { return FDefinition; }
    uint32_t fileTypeIdCount() const override;
    FileInf::EFileType fileTypeIdAt(uint32_t index) const override;
    void setEnabled(bool enabled) override;
    bool isEnabled() const override { return FEnabled; }
    uint64_t maxAllowedSize() const override;
    uint64_t minAllowedSize() const override;
    uint8_t priority() const override;
    bool hasOption(const char* key) const override;
    bool getOption(const char* key, char* buffer, uint32_t size) const override;
    bool setOption(const char* key, const char* value) override;
    const OptionMap& options() const override { return FOptions; }

private:
    const ContentTypeDefinition* FDefinition;
    ContentAnalyzerImpl* FAnalyzer;
    uint32_t FTypeIndex;
    bool FEnabled = true;
    std::vector<FileInf::EFileType> FFileTypeIds;
    OptionMap FOptions;
};

}  // namespace ContentRecognition
