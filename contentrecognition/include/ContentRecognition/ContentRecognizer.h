#pragma once
// The base of every recognizer: decides whether the bytes at one candidate position are a file
// of its content type and where that file lies. The analyzer creates one recognizer per
// candidate (through the register), asks it once to analyze, and turns each result into a
// found file.
//
// A recognizer reads its candidate only through FView, whose offset 0 is the candidate's first
// byte. Missing bytes throw Utils::DataAccessError, which the analyzer catches around every
// analysis. Forward searches go through findSearchKey or FView->scanFor: during a scan the view
// remembers the last answer per pattern, so successive candidates do not read the same bytes
// again.

#include "ContentRecognition/AnalyzeResult.h"
#include "ErrorCodes/EResult.h"
#include "FileInf/EFileType.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace Log
{
class ObjectDescriber;
}

namespace Utils
{
class DataView;
class ExtentSet;
}

namespace ContentRecognition
{

struct ContentTypeDefinition;

class ContentRecognizer
{
public:
    /// Not analyzed, code 0, no results, no options. Neither the view nor the definition is
    /// owned.
    ContentRecognizer(Utils::DataView* view, const ContentTypeDefinition* definition);
    virtual ~ContentRecognizer();
    ContentRecognizer(const ContentRecognizer&) = delete;
    ContentRecognizer& operator=(const ContentRecognizer&) = delete;

    /// FAnalyzed, FAnalyzeResult, FDefinition and FView.
    virtual void dump(Log::ObjectDescriber& describer) const;
    /// Runs the analysis unless it ran before; true when at least one result exists.
    virtual bool analyzeOnce();
    /// The analysis proper: adds a result per file found at the candidate and returns 0. The
    /// base answers 1 (resNotImplemented) and adds nothing.
    virtual ErrorCodes::EResult doAnalyze();

    /// Runs the analysis unless it ran before; the code it returned.
    ErrorCodes::EResult analyzeResultCode();

    const std::vector<AnalyzeResult>& results() const { return FResults; }
    const ContentTypeDefinition* definition() const { return FDefinition; }
    Utils::DataView* view() const { return FView; }
    bool analyzed() const { return FAnalyzed; }
    /// Replaces the option map (the register copies the content type's map in).
    void setOptions(const std::map<std::string, std::string>& options) { FOptions = options; }
    const std::map<std::string, std::string>& options() const { return FOptions; }

    /// Log lines describe a recognizer through dump.
    void describe(Log::ObjectDescriber& describer) const { dump(describer); }

protected:
    /// One result of the single extent [0, size); a size of 0 adds nothing.
    void addResult(FileInf::EFileType fileTypeId, uint64_t size, std::string_view text);
    /// One result holding a copy of the set, also when it is empty.
    void addResult(FileInf::EFileType fileTypeId, const Utils::ExtentSet& extents,
                   std::string_view text);
    /// length bytes of FView at offset, or DataAccessError{offset, length}.
    const uint8_t* getDataOrThrow(uint64_t offset, uint32_t length);
    /// The first 128 bytes of FView, or DataAccessError{0, 128}.
    const uint8_t* readHeaderBlock();
    /// The first offset in [from, to) at which the definition's search key number index lies
    /// wholly before to; all ones when there is none or the index names no key.
    uint64_t findSearchKey(uint8_t index, uint64_t from, uint64_t to);

    std::map<std::string, std::string> FOptions;
    Utils::DataView* FView;
    std::vector<AnalyzeResult> FResults;
    bool FAnalyzed = false;
    ErrorCodes::EResult FAnalyzeResult = ErrorCodes::resOK;
    const ContentTypeDefinition* FDefinition;
};

}  // namespace ContentRecognition
