#pragma once
// The folders the benchmarks make their images in (under KX_BENCH_WORK, default
// /var/tmp/kx-bench), and reading a file whole.

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace KxBench
{

/// The benchmarks' work folder followed by "/" and the subfolder.
inline std::string benchWorkDir(const std::string& subfolder)
{
    const char* dir = std::getenv("KX_BENCH_WORK");
    return std::string(dir ? dir : "/var/tmp/kx-bench") + "/" + subfolder;
}

/// The file's bytes; empty when it cannot be read.
inline std::vector<uint8_t> readWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace KxBench
