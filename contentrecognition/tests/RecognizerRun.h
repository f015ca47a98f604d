#pragma once
// Helpers of the recognizer tests: one recognizer's single result in a form that compares and
// prints well, reading files, and the fixture scripts of the file-information tests run into
// this program's work folder.

#include "ContentRecognition/AnalyzeResult.h"
#include "KxTest/TestEnv.h"
#include "Utils/DataView.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <unistd.h>

namespace KxCarveTest
{

/// The one result of a recognizer: its file-type id and size.
struct Outcome
{
    int32_t id;
    uint64_t size;
    friend bool operator==(const Outcome&, const Outcome&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Outcome& o)
    {
        return out << "{id " << o.id << " size " << o.size << "}";
    }
};

/// Analyses the view's candidate with a new recognizer; nothing when it added no result. The
/// result must be one extent from the candidate's first byte.
template <class TRecognizer>
std::optional<Outcome> analyse(Utils::DataView& view)
{
    TRecognizer recognizer(&view);
    EXPECT_EQ(recognizer.analyzeResultCode(), ErrorCodes::resOK);
    if (recognizer.results().empty())
        return std::nullopt;
    EXPECT_EQ(recognizer.results().size(), 1u);
    const ContentRecognition::AnalyzeResult& r = recognizer.results()[0];
    EXPECT_EQ(r.FExtentSet.begin()->begin(), 0u);
    return Outcome{r.FFileTypeId, r.FExtentSet.sum()};
}

inline std::vector<uint8_t> readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace KxCarveTest
