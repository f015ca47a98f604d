#pragma once
// The drive answers of fixtures/make-drive-answers.py, written once per test program into
// the work folder.

#include "KxTest/TestEnv.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace DriveAnswers
{

inline const std::filesystem::path& folder()
{
    static const std::filesystem::path made = [] {
        const std::filesystem::path out = KxTest::workDir() / "drive-answers";
        const std::string script = (KxTest::testSourceDir() / "fixtures/make-drive-answers.py").string();
        const KxTest::CommandResult result =
            KxTest::runCommand("python3 " + KxTest::shellQuote(script) + " " + KxTest::shellQuote(out.string()));
        return result.FExitCode == 0 ? out : std::filesystem::path();
    }();
    return made;
}

/// The raw bytes of one answer (NAME.bin); empty when the fixtures could not be made.
inline std::vector<uint8_t> bytes(const std::string& name)
{
    std::ifstream in(folder() / (name + ".bin"), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string path(const std::string& name, const std::string& extension)
{
    return (folder() / (name + extension)).string();
}

}  // namespace DriveAnswers

#define KX_REQUIRE_DRIVE_ANSWERS()                                                   \
    do {                                                                             \
        if (::DriveAnswers::folder().empty())                                        \
            GTEST_SKIP() << "drive answer fixtures could not be made (python3?)";    \
    } while (0)
