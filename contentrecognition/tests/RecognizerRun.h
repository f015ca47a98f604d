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

/// The folder a fixture script of the file-information tests wrote into; empty, with the
/// script's output in why, when it failed. The files are kept in the temporary folder under a
/// name that holds a hash of the script, so the test programs of both builds (and later runs)
/// make them once; a folder appears whole or not at all.
inline std::filesystem::path fileinfFixtures(const std::string& script, std::string& why)
{
    static std::map<std::string, std::pair<std::filesystem::path, std::string>> made;
    auto found = made.find(script);
    if (found == made.end()) {
        const auto source = KxTest::sourceDir() / "fileinf/tests/fixtures" / script;
        std::ifstream in(source, std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const auto folder = std::filesystem::temp_directory_path() / "kx-recognizer-fixtures" /
                            (std::filesystem::path(script).stem().string() + "-" +
                             std::to_string(std::hash<std::string>{}(text)));
        std::string failure;
        if (!std::filesystem::is_directory(folder)) {
            const auto partial = folder.string() + ".part-" + std::to_string(::getpid());
            std::filesystem::remove_all(partial);
            const auto result = KxTest::runCommand("bash " + KxTest::shellQuote(source.string()) +
                                                   " " + KxTest::shellQuote(partial));
            std::error_code ignored;
            if (result.FExitCode != 0)
                failure = result.FOutput;
            else
                std::filesystem::rename(partial, folder, ignored);  // another run may have won
            std::filesystem::remove_all(partial, ignored);
        }
        found = made.emplace(script, failure.empty()
                                         ? std::make_pair(folder, std::string())
                                         : std::make_pair(std::filesystem::path(), failure))
                    .first;
    }
    why = found->second.second;
    return found->second.first;
}

}  // namespace KxCarveTest
