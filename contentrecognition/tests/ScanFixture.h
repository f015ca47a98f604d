#pragma once
// Runs a whole scan of a view the way the engine does and collects the found files in a form
// that compares and prints well.

#include "ContentAnalyzerImpl.h"
#include "ContentRecognition/ContentType.h"
#include "ContentRecognition/ContentTypeDefinition.h"
#include "ContentRecognition/FoundFile.h"
#include "Utils/DataView.h"

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace KxCarveTest
{

/// One found file: its type's name (empty for a reassembled file), id and extents.
struct Found
{
    std::string type;
    int32_t id;
    std::vector<std::pair<uint64_t, uint64_t>> extents;
    std::string name;
    /// Reported complete (else saved with the incomplete files).
    bool verified = true;

    friend bool operator==(const Found&, const Found&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Found& f)
    {
        out << "{" << (f.type.empty() ? "<reassembled>" : f.type) << " id " << f.id;
        for (const auto& [b, e] : f.extents)
            out << " [" << b << "," << e << ")";
        if (!f.name.empty())
            out << " '" << f.name << "'";
        if (!f.verified)
            out << " incomplete";
        return out << "}";
    }
};

inline Found toFound(const ContentRecognition::FoundFile& file)
{
    Found f;
    if (file.contentType)
        f.type = file.contentType->definition()->Name;
    f.id = file.fileTypeId;
    for (const Utils::Extent& e : file.extents)
        f.extents.emplace_back(e.begin(), e.end());
    f.name = std::string(file.name, strnlen(file.name, sizeof(file.name)));
    f.verified = file.verified;
    return f;
}

/// A contiguous file as the tests write it.
inline Found file(const std::string& type, int32_t id, uint64_t begin, uint64_t end)
{
    return Found{type, id, {{begin, end}}, ""};
}

/// Scans all blocks of the view, probing offsets [sectorBegin, sectorEnd) of each, and answers
/// the found files in the order they were taken. A non-zero step result stops the scan and is
/// left in result.
inline std::vector<Found> scanAll(ContentRecognition::ContentAnalyzerImpl& analyzer,
                                  Utils::DataView& view, ErrorCodes::EResult* result = nullptr,
                                  uint32_t sectorBegin = 0, uint32_t sectorEnd = 1)
{
    std::vector<Found> found;
    ErrorCodes::EResult code =
        analyzer.startScan(&view, 0, view.blockCount(), sectorBegin, sectorEnd);
    while (code == ErrorCodes::resOK && !analyzer.isFinished()) {
        code = analyzer.scanNextBlock();
        ContentRecognition::FoundFile taken;
        while (analyzer.takeFoundFile(taken))
            found.push_back(toFound(taken));
    }
    if (result)
        *result = code;
    (void)analyzer.stopScan();
    return found;
}

}  // namespace KxCarveTest
