#pragma once
// The Sleuth Kit's `fls -r -p` listing of an image, parsed for the side-by-side tree tests.

#include "KxTest/TestEnv.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace KxSleuthKitTest
{

struct FlsEntry
{
    bool FDeleted = false;
    bool FRegular = false;
    uint64_t FInode = 0;
};

/// The entries of `fls -r -p` in its order, as (path, entry), without the volume label and
/// the virtual entries ($MBR, $FAT1, ...). fls gets timeoutSeconds to finish.
inline std::vector<std::pair<std::string, FlsEntry>> flsEntries(const std::filesystem::path& image,
                                                                int timeoutSeconds)
{
    const auto result = KxTest::runCommand("timeout " + std::to_string(timeoutSeconds) + " fls -r -p " +
                                           KxTest::shellQuote(image.string()));
    EXPECT_EQ(result.FExitCode, 0) << result.FOutput;
    std::vector<std::pair<std::string, FlsEntry>> entries;
    std::istringstream lines(result.FOutput);
    std::string line;
    const std::regex pattern(R"(^(.)/(.) (\* )?(\d+)(\(realloc\))?:\t(.*)$)");
    std::smatch m;
    while (std::getline(lines, line)) {
        if (!std::regex_match(line, m, pattern))
            continue;
        const std::string path = m[6];
        if (m[1] == "v" || m[1] == "V" || path.find("(Volume Label Entry)") != std::string::npos)
            continue;
        FlsEntry e;
        e.FDeleted = m[3].matched;
        e.FRegular = m[1] == "r";
        e.FInode = std::stoull(m[4]);
        entries.emplace_back(path, e);
    }
    return entries;
}

/// A listing line: the path, marked when deleted.
inline std::string lineOf(const std::string& path, bool deleted) { return path + (deleted ? " (deleted)" : ""); }

}  // namespace KxSleuthKitTest
