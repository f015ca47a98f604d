#pragma once
// The drive answers of fixtures/make-drive-answers.py, written once per checkout (see
// KxTest::generatedFixture).

#include "KxTest/TestEnv.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace DriveAnswers
{

inline const KxTest::GeneratedFixture& fixture()
{
    return KxTest::generatedFixture({KxTest::sourceDir() / "devices/tests/fixtures/make-drive-answers.py", {}, {}});
}

/// The folder of the answers; empty when they could not be made.
inline std::filesystem::path folder() { return fixture().FFolder; }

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

#define KX_REQUIRE_DRIVE_ANSWERS() KX_REQUIRE_FIXTURE(::DriveAnswers::fixture())
