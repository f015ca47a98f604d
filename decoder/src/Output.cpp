/*
 * Opens the destination of one picture or thumbnail, sends bytes to it and closes it on
 * destruction. The constructor settles on standard output or a named file, and the other methods
 * use that stream without knowing which it is. If the file could not be created, the stream stays
 * null and writing does nothing.
 */
#include "Output.h"

#include <cerrno>
#include <vector>

#include <unistd.h>

namespace Tessary
{

// With 12 pictures, index 3, -e and ".jpg", "a/b.raw" becomes "a/b_03.thumb.jpg". In "v1.2/img"
// the dot comes before the slash, so nothing is cut.
std::string Output::fileName(const Options& options, const std::string& input, const Shot& shot, const char* extension)
{
    std::string name = input;
    const size_t slash = name.rfind('/');
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        name.erase(dot);
    if (options.FAllShots) {
        // As wide as the number of the last picture, so that the names sort in order.
        const int width = static_cast<int>(std::to_string(static_cast<long long>(shot.FCount) - 1).size());
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, "_%0*u", width, shot.FIndex);
        name += suffix;
    }
    if (options.FThumbnail)
        name += ".thumb";
    return name + extension;
}

Output::Output(const Options& options, const std::string& input, const Shot& shot, const char* extension)
{
    if (options.FToStandardOutput) {
        FStream = stdout;
        FName = "standard output";
    } else {
        FName = fileName(options, input, shot, extension);
        FStream = std::fopen(FName.c_str(), "wb");
        FOwned = FStream != nullptr;
        if (!FOwned) {
            std::perror(FName.c_str());
            return;
        }
    }
    if (options.FVerbose)
        std::fprintf(stderr, "Writing data to %s ...\n", FName.c_str());
}

// Standard output is only flushed, because it belongs to the process and later outputs may still
// use it.
Output::~Output()
{
    if (FOwned)
        std::fclose(FStream);
    else if (FStream != nullptr)
        std::fflush(FStream);
}

void Output::write(const void* data, size_t size)
{
    if (FStream != nullptr && size != 0 && std::fwrite(data, 1, size, FStream) != size)
        std::perror(FName.c_str());
}

void Output::header(const char* magic, unsigned width, unsigned height, unsigned maximum)
{
    if (FStream != nullptr)
        std::fprintf(FStream, "%s\n%u %u\n%u\n", magic, width, height, maximum);
}

void Output::copyFrom(int descriptor)
{
    std::vector<char> buffer(size_t(1) << 20);
    off_t offset = 0;
    for (;;) {
        // Reading at an explicit offset leaves the descriptor's own position out of play, wherever
        // earlier writing left it.
        const ssize_t count = ::pread(descriptor, buffer.data(), buffer.size(), offset);
        // A signal can interrupt the read; the offset has not moved, so the same block is tried
        // again.
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return;
        write(buffer.data(), static_cast<size_t>(count));
        offset += count;
    }
}

}  // namespace Tessary
