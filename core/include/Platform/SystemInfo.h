#pragma once
// What the program learns about itself and the machine: its own file, the kernel's names and
// the distribution's name. Functions that can fail answer with an errno value,
// 0 after success.

#include <cstdint>
#include <string>

namespace Platform
{

/// The full path of the running program (the target of /proc/self/exe).
[[nodiscard]] int executablePath(std::string& path);

/// The fields of uname.
struct KernelInfo
{
    std::string FSystem;   ///< "Linux"
    std::string FNode;     ///< the host name
    std::string FRelease;  ///< "6.1.0-18-amd64"
    std::string FVersion;  ///< "#1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1 (2024-02-01)"
    std::string FMachine;  ///< "x86_64"
};
[[nodiscard]] int kernelInfo(KernelInfo& info);

/// The first four runs of decimal digits of a kernel release, each as a 16-bit number (larger
/// numbers are cut to 0xFFFF), packed from the most significant word down: "6.1.0-18-amd64"
/// gives 6.1.0.18. Missing numbers are 0.
[[nodiscard]] uint64_t versionFromRelease(const std::string& release);

/// The value of a key in an os-release text (KEY=value lines; a value in double or single
/// quotes loses them and its backslash escapes); empty when the key is missing.
[[nodiscard]] std::string osReleaseValue(const std::string& content, const std::string& key);
/// PRETTY_NAME of /etc/os-release (else /usr/lib/os-release); empty when neither can be read.
[[nodiscard]] std::string osPrettyName();

}  // namespace Platform
