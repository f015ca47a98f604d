#pragma once
// A home of its own for a benchmark of the application, so that the user values, the settings
// and the single-instance guard start fresh and nothing of the user's is touched.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace KxBench
{

/// A fresh folder below the temporary folder as HOME (with a private runtime folder, the XDG
/// folders following HOME), removed with the object.
struct BenchHome
{
    explicit BenchHome(const std::string& name)
        : FPath(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid())))
    {
        std::filesystem::remove_all(FPath);
        std::filesystem::create_directories(FPath / "runtime");
        std::filesystem::permissions(FPath / "runtime", std::filesystem::perms::owner_all);
        ::setenv("HOME", FPath.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (FPath / "runtime").c_str(), 1);
        for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
            ::unsetenv(variable);
    }
    ~BenchHome() { std::filesystem::remove_all(FPath); }
    BenchHome(const BenchHome&) = delete;
    BenchHome& operator=(const BenchHome&) = delete;

    const std::filesystem::path FPath;
};

}  // namespace KxBench
