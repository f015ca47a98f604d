// The archive, compound-file and document parsers on large in-memory device views.
//
// BM_ZipStoredMembers: a ZIP of 10,000 stored 1 KiB members walked by the parser, against a
//   bare loop reading the same local headers and names through the same view in the same run
//   (counter "xLoop"). Target: at most 2.
// BM_CompressedFlash: a CWS movie with a 64 MiB body sized by the parser, against zlib's
//   one-shot uncompress of the same stream in the same run (counter "xUncompress"). Target:
//   at most 1.5.
// BM_CompoundFile: a compound file of 128 MiB (512-byte sectors, 2,048 FAT sectors) parsed,
//   against one read of its FAT sectors (counter "xFATRead"). Target: at most 2.
// BM_IncrementalPDF: a PDF of 64 MiB with three incremental updates, against three
//   scanFor("%%EOF") passes over it (counter "xScans"). Target: at most 1.5.
// BM_Hostile/<case>: crafted inputs; time per parse, and "peakMiB" the peak resident memory of
//   a fresh process of this program that builds the input and parses it once. Target: 100 ms
//   and 64 MiB.

#include "FileInf/FileTypeIdentification.h"
#include "FileInf/OLEStreamParser.h"
#include "FileInf/PDFParser.h"
#include "FileInf/PSPParser.h"
#include "FileInf/SWFParser.h"
#include "FileInf/ZIPParser.h"
#include "Log/ELogLevel.h"
#include "Log/GlobalDispatcher.h"
#include "Utils/ByteOrder.h"

#include "MemoryDeviceView.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace
{

using Bytes = std::vector<uint8_t>;
using KxBench::MemoryDeviceView;

constexpr auto kMode = FileInf::ParseDetails | FileInf::ParseFileType | FileInf::ParseFileSize;

double seconds(const std::function<void()>& work)
{
    const auto begin = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

void put16(Bytes& b, size_t at, uint16_t v) { std::memcpy(&b[at], &v, 2); }
void put32(Bytes& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }

void append16(Bytes& b, uint16_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); }
void append32(Bytes& b, uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); }
void appendText(Bytes& b, const std::string& t) { b.insert(b.end(), t.begin(), t.end()); }

/// Rounded up to whole 512-byte blocks, as a device view holds it.
Bytes padded(Bytes b)
{
    b.resize((b.size() + 511) / 512 * 512);
    return b;
}

// ---- ZIP -------------------------------------------------------------------------------------

constexpr uint32_t kZipMembers = 10000;
constexpr uint32_t kZipMemberLength = 1024;

Bytes storedZip()
{
    Bytes zip;
    std::vector<uint32_t> offsets;
    std::vector<std::string> names;
    for (uint32_t i = 0; i < kZipMembers; ++i)
    {
        const std::string name = "folder/member-" + std::to_string(i) + ".bin";
        offsets.push_back(uint32_t(zip.size()));
        names.push_back(name);
        append32(zip, 0x04034B50);
        append16(zip, 10), append16(zip, 0), append16(zip, 0), append32(zip, 0);
        append32(zip, 0), append32(zip, kZipMemberLength), append32(zip, kZipMemberLength);
        append16(zip, uint16_t(name.size())), append16(zip, 0);
        appendText(zip, name);
        const size_t data = zip.size();
        zip.resize(data + kZipMemberLength);
        KxBench::fillRandom(zip.data() + data, kZipMemberLength, i);
    }
    const uint32_t central = uint32_t(zip.size());
    for (uint32_t i = 0; i < kZipMembers; ++i)
    {
        append32(zip, 0x02014B50);
        zip.insert(zip.end(), 24, 0);
        append16(zip, uint16_t(names[i].size())), append16(zip, 0), append16(zip, 0);
        zip.insert(zip.end(), 8, 0);
        append32(zip, offsets[i]);
        appendText(zip, names[i]);
    }
    const uint32_t centralLength = uint32_t(zip.size()) - central;
    append32(zip, 0x06054B50);
    append32(zip, 0), append16(zip, uint16_t(kZipMembers)), append16(zip, uint16_t(kZipMembers));
    append32(zip, centralLength), append32(zip, central), append16(zip, 0);
    return padded(zip);
}

/// The bare walk: each local header and its name read through the view, then the data skipped.
uint64_t bareZipWalk(Utils::DataView& view)
{
    uint64_t position = 0;
    uint64_t nameBytes = 0;
    for (;;)
    {
        const uint8_t* header = view.getData(position, 30);
        if (!header || Utils::fromLittleEndian32(header) != 0x04034B50)
            break;
        const uint32_t nameLength = Utils::fromLittleEndian16(header + 26);
        const uint32_t compressed = Utils::fromLittleEndian32(header + 18);
        const uint32_t extra = Utils::fromLittleEndian16(header + 28);
        const uint8_t* name = view.getData(position + 30, nameLength);
        nameBytes += name ? std::string(reinterpret_cast<const char*>(name), nameLength).size() : 0;
        position += 30 + nameLength + extra + compressed;
    }
    return position + nameBytes;
}

void BM_ZipStoredMembers(benchmark::State& state)
{
    Log::globalThreshold.store(Log::llError + 1);
    const Bytes zip = storedZip();
    MemoryDeviceView view(zip, MemoryDeviceView::spAcrossOneBoundary);
    double parser = 0;
    double loop = 0;
    for (auto _ : state)
    {
        bool right = false;
        parser += seconds([&] {
            FileInf::ZIPParser zipParser(&view);
            benchmark::DoNotOptimize(zipParser.run(kMode));
            right = zipParser.FFileCount == kZipMembers;
        });
        if (!right)
        {
            state.SkipWithError("wrong member count");
            break;
        }
        state.PauseTiming();
        loop += seconds([&] { benchmark::DoNotOptimize(bareZipWalk(view)); });
        state.ResumeTiming();
    }
    state.counters["xLoop"] = parser / loop;
}

// ---- Flash -----------------------------------------------------------------------------------

constexpr uint32_t kFlashBody = 64u << 20;

/// A body that compresses about 2:1: random runs beside repeated text.
Bytes flashBody()
{
    Bytes body(kFlashBody);
    const std::string text = "DefineShape frame 0042 PlaceObject2 ShowFrame ";
    for (size_t at = 0; at < body.size(); at += 8192)
    {
        KxBench::fillRandom(body.data() + at, 4096, at);
        for (size_t i = 4096; i < 8192 && at + i < body.size(); ++i)
            body[at + i] = uint8_t(text[i % text.size()]);
    }
    return body;
}

void BM_CompressedFlash(benchmark::State& state)
{
    Log::globalThreshold.store(Log::llError + 1);
    const Bytes body = flashBody();
    uLongf packedLength = compressBound(uLong(body.size()));
    Bytes movie(8 + packedLength);
    std::memcpy(movie.data(), "CWS\x0A", 4);
    put32(movie, 4, kFlashBody + 8);
    compress2(movie.data() + 8, &packedLength, body.data(), uLong(body.size()), 6);
    movie.resize(8 + packedLength);
    const uint64_t movieLength = movie.size();
    const Bytes device = padded(movie);
    MemoryDeviceView view(device, MemoryDeviceView::spAcrossOneBoundary);
    Bytes out(kFlashBody);
    double parser = 0;
    double oneShot = 0;
    for (auto _ : state)
    {
        bool right = false;
        parser += seconds([&] {
            FileInf::SWFParser swf(&view);
            right = swf.run(FileInf::ParseFileSize) == FileInf::ParseComplete && swf.FFileSize == movieLength;
        });
        if (!right)
        {
            state.SkipWithError("movie not sized to its end");
            break;
        }
        state.PauseTiming();
        oneShot += seconds([&] {
            uLongf length = kFlashBody;
            benchmark::DoNotOptimize(uncompress(out.data(), &length, movie.data() + 8, uLong(packedLength)));
        });
        state.ResumeTiming();
    }
    state.counters["xUncompress"] = parser / oneShot;
}

// ---- Compound file ---------------------------------------------------------------------------

constexpr uint32_t kOLESectors = 2048 * 128;  // what 2,048 FAT sectors describe: 128 MiB
constexpr uint32_t kOLEFATSectors = 2048;
constexpr uint32_t kOLEDIFATSectors = 16;  // (2,048 - 109) / 127, rounded up

/// Sectors 0 to 2,047 hold the FAT, 2,048 to 2,063 the DIFAT, 2,064 the directory; one stream
/// fills the rest.
Bytes compoundFile()
{
    Bytes file(size_t(kOLESectors) * 512, 0);
    Bytes header(512, 0);
    const uint8_t signature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(header.data(), signature, 8);
    put16(header, 24, 0x3E), put16(header, 26, 3), put16(header, 28, 0xFFFE), put16(header, 30, 9);
    put16(header, 32, 6);
    const uint32_t difatFirst = kOLEFATSectors;
    const uint32_t directory = difatFirst + kOLEDIFATSectors;
    put32(header, 44, kOLEFATSectors), put32(header, 48, directory), put32(header, 56, 4096);
    put32(header, 60, 0xFFFFFFFE), put32(header, 64, 0), put32(header, 68, difatFirst);
    put32(header, 72, kOLEDIFATSectors);
    for (uint32_t i = 0; i < 109; ++i)
        put32(header, 76 + 4 * i, i);
    // The file is the header, then sectors 0 to kOLESectors - 2 (sector n at (n + 1) x 512).
    std::memcpy(file.data(), header.data(), 512);
    const auto sector = [&file](uint32_t n) { return size_t(n + 1) * 512; };
    uint32_t fatIndex = 109;
    for (uint32_t d = 0; d < kOLEDIFATSectors; ++d)
    {
        for (uint32_t i = 0; i < 127; ++i)
            put32(file, sector(difatFirst + d) + 4 * i, fatIndex < kOLEFATSectors ? fatIndex++ : 0xFFFFFFFF);
        put32(file, sector(difatFirst + d) + 508, d + 1 < kOLEDIFATSectors ? difatFirst + d + 1 : 0xFFFFFFFE);
    }
    const uint32_t streamFirst = directory + 1;
    const uint32_t lastSector = kOLESectors - 2;
    for (uint32_t n = 0; n <= lastSector; ++n)
    {
        uint32_t next = 0xFFFFFFFF;
        if (n < kOLEFATSectors)
            next = 0xFFFFFFFD;
        else if (n < directory)
            next = 0xFFFFFFFC;
        else if (n == directory)
            next = 0xFFFFFFFE;
        else if (n >= streamFirst)
            next = n < lastSector ? n + 1 : 0xFFFFFFFE;
        put32(file, sector(n / 128) + 4 * (n % 128), next);
    }
    // Root entry and one stream.
    const auto entry = [&](uint32_t index, const std::string& name, uint8_t type, uint32_t first, uint32_t size) {
        const size_t at = sector(directory) + 128 * index;
        for (size_t i = 0; i < name.size(); ++i)
            file[at + 2 * i] = uint8_t(name[i]);
        put16(file, at + 64, uint16_t(2 * (name.size() + 1)));
        file[at + 66] = type;
        put32(file, at + 68, 0xFFFFFFFF), put32(file, at + 72, 0xFFFFFFFF), put32(file, at + 76, 0xFFFFFFFF);
        put32(file, at + 116, first), put32(file, at + 120, size);
    };
    entry(0, "Root Entry", 5, 0xFFFFFFFE, 0);
    entry(1, "Workbook", 2, streamFirst, (lastSector - streamFirst + 1) * 512);
    return file;
}

void BM_CompoundFile(benchmark::State& state)
{
    Log::globalThreshold.store(Log::llError + 1);
    const Bytes file = compoundFile();
    MemoryDeviceView view(file, MemoryDeviceView::spAcrossOneBoundary);
    double parser = 0;
    double fatRead = 0;
    for (auto _ : state)
    {
        bool right = false;
        parser += seconds([&] {
            FileInf::OLEStreamParser ole(&view);
            right = ole.run(kMode) == FileInf::ParseComplete && ole.FFileSize == file.size();
        });
        if (!right)
        {
            state.SkipWithError("compound file not sized");
            break;
        }
        state.PauseTiming();
        fatRead += seconds([&] {
            uint64_t sum = 0;
            for (uint32_t n = 0; n < kOLEFATSectors; ++n)
                if (const uint8_t* fat = view.getData(uint64_t(n + 1) * 512, 512))
                    for (uint32_t i = 0; i < 512; i += 4)
                        sum += Utils::fromLittleEndian32(fat + i);
            benchmark::DoNotOptimize(sum);
        });
        state.ResumeTiming();
    }
    state.counters["xFATRead"] = parser / fatRead;
}

// ---- PDF -------------------------------------------------------------------------------------

/// 64 MiB: the body, then three incremental updates, each ending in "%%EOF".
Bytes incrementalPDF(uint64_t& length)
{
    Bytes pdf;
    appendText(pdf, "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<< /Length 67108000 >>\nstream\n");
    const size_t body = pdf.size();
    pdf.resize(64u << 20);
    KxBench::fillRandom(pdf.data() + body, pdf.size() - body, 5);
    // No stray markers inside the random stream.
    for (size_t i = body; i + 1 < pdf.size(); ++i)
        if (pdf[i] == '%')
            pdf[i] = '#';
    pdf.resize(pdf.size() - 3000);
    appendText(pdf, "\nendstream\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n");
    for (int update = 1; update <= 3; ++update)
        appendText(pdf, std::to_string(update + 1) + " 0 obj\n<< /Update " + std::to_string(update) +
                            " >>\nendobj\ntrailer\n<< /Prev 0 >>\nstartxref\n0\n%%EOF\n");
    length = pdf.size();
    return padded(pdf);
}

void BM_IncrementalPDF(benchmark::State& state)
{
    Log::globalThreshold.store(Log::llError + 1);
    uint64_t pdfLength = 0;
    const Bytes pdf = incrementalPDF(pdfLength);
    MemoryDeviceView view(pdf, MemoryDeviceView::spAcrossOneBoundary);
    const uint8_t marker[] = {'%', '%', 'E', 'O', 'F'};
    double parser = 0;
    double scans = 0;
    for (auto _ : state)
    {
        bool right = false;
        parser += seconds([&] {
            FileInf::PDFParser parse(&view);
            right = parse.run(kMode) == FileInf::ParseComplete && parse.FFileSize == pdfLength;
        });
        if (!right)
        {
            state.SkipWithError("PDF not sized");
            break;
        }
        state.PauseTiming();
        scans += seconds([&] {
            for (int i = 0; i < 3; ++i)
                benchmark::DoNotOptimize(view.scanFor(marker, sizeof marker, 0, view.size()));
        });
        state.ResumeTiming();
    }
    state.counters["xScans"] = parser / scans;
}

// ---- Hostile inputs --------------------------------------------------------------------------

constexpr const char* kHostileArgument = "--hostile-once";

/// A view of the given size that holds the bytes at its start and zeros behind them, without
/// keeping the zeros in memory.
class ZeroTailView : public Utils::DataView
{
public:
    ZeroTailView(const Bytes& head, uint64_t size) : FHead(head), FSize(size), FZeros(1 << 20, 0) {}
    uint64_t absolutePosition(uint64_t offset) const override { return offset; }
    uint32_t blockSize() const override { return 512; }
    uint64_t blockCount() const override { return FSize / 512; }
    uint32_t segmentLength() const override { return 1 << 20; }
    uint64_t segmentStart(uint64_t offset) const override { return offset >> 20 << 20; }
    const uint8_t* getData(uint64_t offset, uint32_t length) override
    {
        if (length == 0 || offset >= FSize || length > FSize - offset || length > FZeros.size())
            return nullptr;
        if (offset >= FHead.size())
            return FZeros.data();
        if (offset + length <= FHead.size())
            return FHead.data() + offset;
        FScratch.assign(length, 0);
        std::memcpy(FScratch.data(), FHead.data() + offset, FHead.size() - offset);
        return FScratch.data();
    }

private:
    const Bytes& FHead;
    uint64_t FSize;
    Bytes FZeros;
    Bytes FScratch;
};

Bytes oleHeaderOnly(uint32_t fatSectors, uint32_t firstDIFAT, uint32_t difatSectors)
{
    Bytes header(512, 0);
    const uint8_t signature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(header.data(), signature, 8);
    put16(header, 28, 0xFFFE), put16(header, 30, 9);
    put32(header, 44, fatSectors), put32(header, 48, 0), put32(header, 56, 4096);
    put32(header, 60, 0xFFFFFFFE), put32(header, 68, firstDIFAT), put32(header, 72, difatSectors);
    return header;
}

Bytes hostileInput(const std::string& name)
{
    if (name == "cab-65535-folders")
    {
        // Every folder lists the same 65,535 empty data blocks: 4 x 10^9 block reads unless
        // the walk is bounded by what the cabinet can hold.
        Bytes cab;
        appendText(cab, "MSCF");
        append32(cab, 0);
        const size_t total = cab.size();
        append32(cab, 0), append32(cab, 0), append32(cab, 0), append32(cab, 0);
        cab.insert(cab.end(), {3, 1});
        append16(cab, 65535), append16(cab, 1), append16(cab, 0), append16(cab, 0), append16(cab, 0);
        const uint32_t blocks = 36 + 65535 * 8;
        for (uint32_t f = 0; f < 65535; ++f)
            append32(cab, blocks), append16(cab, 65535), append16(cab, 0);
        for (int b = 0; b < 65535; ++b)
            append32(cab, 0), append16(cab, 0), append16(cab, 0);
        put32(cab, total, uint32_t(cab.size()));
        return cab;
    }
    if (name == "ole-difat-loop")
    {
        // 109 FAT sectors in the header, then a DIFAT sector that names itself as the next one,
        // with a DIFAT count of 2^32 - 1 and a FAT count that the view can hold.
        Bytes file = oleHeaderOnly(109 + 127 * 8, 109, 0xFFFFFFFF);
        for (uint32_t i = 0; i < 109; ++i)
            put32(file, 76 + 4 * i, i);
        file.resize(512 * (2 + 109 + 127 * 8), 0);
        for (uint32_t i = 0; i < 127; ++i)
            put32(file, 110 * 512 + 4 * i, 200 + i);
        put32(file, 110 * 512 + 508, 109);
        return file;
    }
    if (name == "ole-fat-entry-7fffffff")
    {
        Bytes file = oleHeaderOnly(1, 0xFFFFFFFE, 0);
        put32(file, 76, 0);
        for (uint32_t i = 1; i < 109; ++i)
            put32(file, 76 + 4 * i, 0xFFFFFFFF);
        file.resize(512 * 3, 0xFF);
        put32(file, 512, 0xFFFFFFFD), put32(file, 516, 0xFFFFFFFE), put32(file, 520, 0x7FFFFFFF);
        std::fill(file.begin() + 1024, file.end(), 0);
        appendText(file, "");
        const size_t root = 1024;
        const std::string rootName = "Root Entry";
        for (size_t i = 0; i < rootName.size(); ++i)
            file[root + 2 * i] = uint8_t(rootName[i]);
        file[root + 66] = 5;
        put32(file, root + 116, 0xFFFFFFFE);
        return file;
    }
    if (name == "psp-field-2^32-1")
    {
        Bytes psp;
        appendText(psp, "Paint Shop Pro Image File\n\x1A");
        psp.insert(psp.end(), 5, 0);
        append16(psp, 5), append16(psp, 0);
        // A creator block whose header has one length; its first field claims 4 GiB.
        appendText(psp, "~BK");
        psp.push_back(0);
        append16(psp, 1), append32(psp, 1 << 20);
        appendText(psp, "~FL");
        psp.push_back(0);
        append16(psp, 0), append32(psp, 0xFFFFFFFF);
        psp.resize(2 << 20, 0x41);
        return psp;
    }
    // "cws-early-end": a stream that ends after 1 MiB of a body said to be 100 MiB, in a 1 GiB view.
    Bytes body(1 << 20, 0x5A);
    uLongf length = compressBound(uLong(body.size()));
    Bytes movie(8 + length);
    std::memcpy(movie.data(), "CWS\x0A", 4);
    put32(movie, 4, (100u << 20) + 8);
    compress2(movie.data() + 8, &length, body.data(), uLong(body.size()), 6);
    movie.resize(8 + length);
    return movie;
}

void parseHostile(const std::string& name, const Bytes& bytes)
{
    if (name == "cws-early-end")
    {
        ZeroTailView view(bytes, uint64_t{1} << 30);
        (void)FileInf::SWFParser(&view).run(kMode);
        return;
    }
    MemoryDeviceView view(bytes, MemoryDeviceView::spAcrossOneBoundary);
    if (name.rfind("ole", 0) == 0)
        (void)FileInf::OLEStreamParser(&view).run(kMode);
    else if (name.rfind("psp", 0) == 0)
        (void)FileInf::PSPParser(&view).run(kMode);
    else
        (void)FileInf::identifyFileType(view, bytes.size());
}

/// Parses the input once and prints the process's peak resident memory in KiB.
int hostileOnce(const std::string& name)
{
    Log::globalThreshold.store(Log::llError + 1);
    const Bytes bytes = padded(hostileInput(name));
    parseHostile(name, bytes);
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            std::printf("%s\n", line.substr(6).c_str());
    return 0;
}

/// The peak resident memory, in MiB, of a fresh process of this program that parses the
/// input once; 0 when it failed.
double hostilePeakResidentMiB(const std::string& name)
{
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    FILE* child = popen(("'" + self + "' " + kHostileArgument + " " + name).c_str(), "r");
    if (!child)
        return 0;
    double kib = 0;
    const bool read = std::fscanf(child, "%lf", &kib) == 1;
    return pclose(child) == 0 && read ? kib / 1024.0 : 0;
}

void BM_Hostile(benchmark::State& state, const std::string& name)
{
    Log::globalThreshold.store(Log::llError + 1);
    const Bytes bytes = padded(hostileInput(name));
    for (auto _ : state)
        parseHostile(name, bytes);
    state.counters["peakMiB"] = hostilePeakResidentMiB(name);
}

}  // namespace

BENCHMARK(BM_ZipStoredMembers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompressedFlash)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompoundFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IncrementalPDF)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Hostile, cab_65535_folders, std::string("cab-65535-folders"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Hostile, ole_difat_loop, std::string("ole-difat-loop"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Hostile, ole_fat_entry_7fffffff, std::string("ole-fat-entry-7fffffff"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Hostile, psp_field_2e32, std::string("psp-field-2^32-1"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Hostile, cws_early_end, std::string("cws-early-end"))->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == kHostileArgument)
        return hostileOnce(argv[2]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
