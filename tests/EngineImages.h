#pragma once
// The images of the engine's end-to-end tests (tests/fixtures/make-engine-images.sh, made once
// per checkout), and reading a file whole.

#include "KxTest/EngineImages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace KxEngineEndToEnd
{

/// The folder of the images and their payload/; empty when they could not be made
/// (KX_REQUIRE_FIXTURE(KxTest::engineImages()) says why).
inline std::filesystem::path images() { return KxTest::engineImages().FFolder; }

inline std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace KxEngineEndToEnd
