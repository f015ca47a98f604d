#include "Decoder.h"

#include "TiffThumbnail.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libraw/libraw.h>

namespace Tessary
{
namespace
{

// Files the own thumbnail search reads whole; larger ones are left to the raw library.
constexpr size_t kMaxSearchedFile = size_t(1) << 30;

// A regular file mapped into memory for the raw library and the own thumbnail search: both
// read it faster from memory than through a stream. Anything else (a FIFO, a device) is not
// mapped and is read through the library's own file stream.
class MappedFile
{
public:
    explicit MappedFile(const std::string& file)
    {
        const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (descriptor < 0)
            return;
        struct stat info{};
        if (::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
            void* address = ::mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE, descriptor, 0);
            if (address != MAP_FAILED) {
                FData = static_cast<const uint8_t*>(address);
                FSize = static_cast<size_t>(info.st_size);
            }
        }
        ::close(descriptor);
    }
    ~MappedFile()
    {
        if (FData != nullptr)
            ::munmap(const_cast<uint8_t*>(FData), FSize);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    const uint8_t* data() const { return FData; }
    size_t size() const { return FSize; }

private:
    const uint8_t* FData = nullptr;
    size_t FSize = 0;
};

// Where the output of one file goes: standard output, or a file named as dcraw names it.
class Output
{
public:
    Output(const Options& options, const std::string& file, const char* extension)
    {
        if (options.FToStandardOutput) {
            FStream = stdout;
            FName = "standard output";
            return;
        }
        FName = file;
        const size_t slash = FName.rfind('/');
        const size_t dot = FName.rfind('.');
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
            FName.erase(dot);
        if (options.FThumbnail)
            FName += ".thumb";
        FName += extension;
        FStream = std::fopen(FName.c_str(), "wb");
        FOwned = FStream != nullptr;
        if (!FOwned)
            std::perror(FName.c_str());
    }
    ~Output()
    {
        if (FOwned)
            std::fclose(FStream);
        else if (FStream != nullptr)
            std::fflush(FStream);
    }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    bool ok() const { return FStream != nullptr; }
    void write(const void* data, size_t size)
    {
        if (FStream != nullptr && size != 0 && std::fwrite(data, 1, size, FStream) != size)
            std::perror(FName.c_str());
    }
    void header(const char* magic, unsigned width, unsigned height, unsigned maximum)
    {
        if (FStream != nullptr)
            std::fprintf(FStream, "%s\n%u %u\n%u\n", magic, width, height, maximum);
    }

private:
    std::FILE* FStream = nullptr;
    std::string FName;
    bool FOwned = false;
};

// A JPEG thumbnail is written as dcraw writes it: the start marker, then the stream after
// its own first two bytes.
void writeJpeg(Output& output, const uint8_t* data, size_t size)
{
    static const uint8_t kStart[2] = {0xFF, 0xD8};
    output.write(kStart, 2);
    if (size > 2)
        output.write(data + 2, size - 2);
}

bool writeLibrawThumbnail(const Options& options, const std::string& file, const libraw_thumbnail_t& thumb)
{
    if (thumb.thumb == nullptr || thumb.tlength == 0)
        return false;
    const auto* data = reinterpret_cast<const uint8_t*>(thumb.thumb);
    switch (thumb.tformat) {
    case LIBRAW_THUMBNAIL_JPEG: {
        Output output(options, file, ".jpg");
        writeJpeg(output, data, thumb.tlength);
        return true;
    }
    case LIBRAW_THUMBNAIL_BITMAP: {
        const unsigned colors = thumb.tcolors == 1 ? 1 : 3;
        const uint64_t length = uint64_t(thumb.twidth) * thumb.theight * colors;
        if (length > thumb.tlength)
            return false;
        Output output(options, file, colors == 1 ? ".pgm" : ".ppm");
        output.header(colors == 1 ? "P5" : "P6", thumb.twidth, thumb.theight, 255);
        output.write(data, length);
        return true;
    }
    case LIBRAW_THUMBNAIL_BITMAP16: {
        const unsigned colors = thumb.tcolors == 1 ? 1 : 3;
        const uint64_t samples = uint64_t(thumb.twidth) * thumb.theight * colors;
        if (samples * 2 > thumb.tlength)
            return false;
        Output output(options, file, colors == 1 ? ".pgm" : ".ppm");
        output.header(colors == 1 ? "P5" : "P6", thumb.twidth, thumb.theight, 65535);
        // PNM samples of two bytes are big-endian.
        std::vector<uint8_t> swapped(samples * 2);
        for (uint64_t i = 0; i < samples; ++i) {
            uint16_t value = 0;
            std::memcpy(&value, data + i * 2, 2);
            swapped[i * 2] = static_cast<uint8_t>(value >> 8);
            swapped[i * 2 + 1] = static_cast<uint8_t>(value);
        }
        output.write(swapped.data(), swapped.size());
        return true;
    }
    default:
        return false;
    }
}

// The thumbnail of a file the raw library refused or found none in.
bool writeOwnThumbnail(const Options& options, const std::string& file, const MappedFile& mapped)
{
    if (mapped.data() == nullptr || mapped.size() > kMaxSearchedFile)
        return false;
    const Thumbnail thumbnail = TiffThumbnail::find(mapped.data(), mapped.size());
    if (thumbnail.FFormat == Thumbnail::tfJpeg) {
        Output output(options, file, ".jpg");
        writeJpeg(output, thumbnail.FBytes.data(), thumbnail.FBytes.size());
        return true;
    }
    if (thumbnail.FFormat == Thumbnail::tfBitmap) {
        Output output(options, file, ".ppm");
        output.header("P6", thumbnail.FWidth, thumbnail.FHeight, 255);
        output.write(thumbnail.FBytes.data(), thumbnail.FBytes.size());
        return true;
    }
    return false;
}

}  // namespace

bool parseOptions(int argc, char** argv, Options& options)
{
    int arg = 1;
    for (; arg < argc; ++arg) {
        const char* text = argv[arg];
        if (text[0] != '-' && text[0] != '+')
            break;
        const std::string option = text;
        if (option == "-c") {
            options.FToStandardOutput = true;
        } else if (option == "-e") {
            options.FThumbnail = true;
        } else if (option == "-h") {
            options.FHalfSize = true;
        } else if (option == "-o" || option == "-p") {
            if (arg + 1 >= argc) {
                std::fprintf(stderr, "Non-numeric argument to \"%s\"\n", text);
                return false;
            }
            const char* value = argv[++arg];
            if (option == "-p") {
                options.FCameraProfile = value;
                continue;
            }
            char* end = nullptr;
            const long color = std::strtol(value, &end, 10);
            if (end == value || *end != '\0' || color < 0 || color > 5) {
                std::fprintf(stderr, "Non-numeric argument to \"%s\"\n", text);
                return false;
            }
            options.FOutputColor = static_cast<int>(color);
        } else {
            std::fprintf(stderr, "Unknown option \"%s\".\n", text);
            return false;
        }
    }
    for (; arg < argc; ++arg)
        options.FFiles.emplace_back(argv[arg]);
    if (options.FFiles.empty()) {
        std::fprintf(stderr, "No files to process.\n");
        return false;
    }
    return true;
}

void printUsage(const char* program)
{
    std::printf("\nRaw photo decoder \"Tessary\" (LibRaw %s)\n\n", LibRaw::version());
    std::printf("Usage:  %s [OPTION]... [FILE]...\n\n", program);
    std::puts("-c        Write image data to standard output");
    std::puts("-e        Extract embedded thumbnail image");
    std::puts("-h        Half-size color image");
    std::puts("-o [0-5]  Output colorspace (raw,sRGB,Adobe,Wide,ProPhoto,XYZ)");
    std::puts("-p <file> Apply camera ICC profile from file or \"embed\"");
    std::puts("");
}

void processFile(const Options& options, const std::string& file)
{
    // The library object is large; it lives on the heap.
    auto raw = std::make_unique<LibRaw>();
    libraw_output_params_t& params = raw->imgdata.params;
    params.half_size = options.FHalfSize ? 1 : 0;
    params.output_color = options.FOutputColor;
    // Take the sensor's maximum as the file states it, as dcraw does.
    params.adjust_maximum_thr = 0.0f;
    std::string profile = options.FCameraProfile;
    if (!profile.empty())
        params.camera_profile = profile.data();

    const MappedFile mapped(file);
    const int opened = mapped.data() != nullptr ? raw->open_buffer(const_cast<uint8_t*>(mapped.data()), mapped.size())
                                                : raw->open_file(file.c_str());
    if (options.FThumbnail) {
        if (opened == LIBRAW_SUCCESS && raw->unpack_thumb() == LIBRAW_SUCCESS &&
            writeLibrawThumbnail(options, file, raw->imgdata.thumbnail))
            return;
        raw->recycle();
        if (!writeOwnThumbnail(options, file, mapped))
            std::fprintf(stderr, "%s has no thumbnail.\n", file.c_str());
        return;
    }
    if (opened != LIBRAW_SUCCESS) {
        std::fprintf(stderr, "%s: %s\n", file.c_str(), libraw_strerror(opened));
        return;
    }
    int result = raw->unpack();
    if (result == LIBRAW_SUCCESS)
        result = raw->dcraw_process();
    libraw_processed_image_t* image = nullptr;
    if (result == LIBRAW_SUCCESS)
        image = raw->dcraw_make_mem_image(&result);
    if (image == nullptr) {
        std::fprintf(stderr, "%s: %s\n", file.c_str(), libraw_strerror(result));
        return;
    }
    const unsigned colors = image->colors == 1 ? 1 : 3;
    if (image->type == LIBRAW_IMAGE_BITMAP && image->bits == 8 && image->colors == colors) {
        Output output(options, file, colors == 1 ? ".pgm" : ".ppm");
        output.header(colors == 1 ? "P5" : "P6", image->width, image->height, 255);
        output.write(image->data, image->data_size);
    } else {
        std::fprintf(stderr, "%s: unexpected picture format\n", file.c_str());
    }
    LibRaw::dcraw_clear_mem(image);
}

}  // namespace Tessary
