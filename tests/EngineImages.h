#pragma once
// The images of the engine's end-to-end tests, made once per test program by
// tests/fixtures/make-engine-images.sh, and reading a file whole.

#include "KxTest/TestEnv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace KxEngineEndToEnd
{

/// The folder of the images and their payload/; empty (with a failure added) when the script
/// failed.
inline std::filesystem::path images()
{
    static const std::filesystem::path folder = [] {
        std::filesystem::path out = KxTest::workDir() / "engine-images";
        std::filesystem::path script = KxTest::sourceDir() / "tests/fixtures/make-engine-images.sh";
        KxTest::CommandResult made =
            KxTest::runCommand("bash " + KxTest::shellQuote(script.string()) + " " + KxTest::shellQuote(out.string()));
        if (made.FExitCode != 0) {
            ADD_FAILURE() << made.FOutput;
            return std::filesystem::path();
        }
        return out;
    }();
    return folder;
}

inline std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace KxEngineEndToEnd
