// Content recognizers against plain references measured in the same run:
//
//   BM_HostileInputs  a PNG whose chunk length would make the walk stand still, a TAR before
//                     256 MiB of zeros, 256 MiB of RTF text without a closing brace, a Scratch1
//                     graph nested a million deep, a Photoshop header of 65,535 channels, an X3F
//                     with a million "SECd", Korg song records to the end of the device. Each
//                     must end with the expected result; counter <name>_ratio is the
//                     recognizer's time over the read's. Target: every ratio <= 10.
//
//   BM_JpegCandidates  photos as a camera card holds them (ImageMagick JFIF photos, Exif photos
//                      tagged with exiftool, cjpeg scans, the public camera JPEGs), made once
//                      into $KX_BENCH_WORK (default /var/tmp/kx-bench) and laid out 512-aligned
//                      with random bytes between them in memory. Per start, the recognizers run
//                      in the carver's order (JFIF JPEG for FF D8 FF E0, then Exif JPEG, then
//                      Generic JPEG, up to the first that finds a file); the reference runs
//                      FileInf::JPEGParser in mode 4 at every start. Target:
//                      recognizers_over_parser <= 1.5. Also a scan of the same image by a
//                      content analyzer of the three JPEG types, counting Generic JPEG analyses
//                      at an FF D8 FF E1 start the Exif recognizer accepted: target
//                      generic_after_exif == 0.

#include "ContentAnalyzerImpl.h"
#include "ContentRecognition/ContentRecognizer.h"
#include "ContentRecognition/ContentTypeDefinition.h"
#include "ContentRecognition/ContentTypeRegister.h"
#include "ContentRecognition/FoundFile.h"
#include "ContentRecognizers/ContentRecognizerExifJPEG.h"
#include "ContentRecognizers/ContentRecognizerGenericJPEG.h"
#include "ContentRecognizers/ContentRecognizerJFIFJPEG.h"
#include "ContentTypeDefinitions.h"
#include "FileInf/JPEGParser.h"
#include "Log/ELogLevel.h"
#include "Log/GlobalDispatcher.h"
#include "Utils/ByteOrder.h"
#include "Utils/DataAccessError.h"
#include "Utils/SubsetDataView.h"

#include "MemoryDeviceView.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace HostileInputs
{

using namespace ContentRecognition;

constexpr size_t MiB = size_t(1) << 20;

// One input and its verdict. The benchmark allocates a device of deviceSize zero bytes, lets write
// alter it, and compares the first result's size with expectedSize, so any byte a fixture leaves
// alone is a zero it may rely on.
struct Hostile
{
    const char* name;
    const char* recognizer;  ///< the registered class name
    size_t deviceSize;
    std::function<void(std::vector<uint8_t>&)> write;
    uint64_t expectedSize;  ///< 0: no result
};

// Copies without a bounds check, so at + bytes.size() must stay within the device. A literal
// passed directly ends at its first zero byte; fields with zeros inside are built with an explicit
// length instead.
void put(std::vector<uint8_t>& d, size_t at, const std::string& bytes)
{
    std::memcpy(d.data() + at, bytes.data(), bytes.size());
}

std::vector<Hostile> fixtures()
{
    return {
        {"png_length_loop", "ContentRecognizerPortableNetworkGraphics", 32 * MiB,
         [](std::vector<uint8_t>& d) {
             // The fill covers the whole device, so it has to come before the header fields or it
             // would wipe them out.
             KxBench::fillRandom(d.data(), d.size(), 1);
             put(d, 0, "\x89PNG\r\n\x1A\n");
             Utils::toBigEndian32(13, &d[8]);
             put(d, 12, "IHDR");
             // The IHDR chunk takes bytes 8 to 32 (4 length, 4 type, 13 data, 4 CRC), so the next
             // chunk starts at 33. A chunk adds 12 bytes to its length, and 0xFFFFFFF4 + 12 is
             // 2^32, which is 0 in 32 bits: the step to the next chunk would be zero.
             Utils::toBigEndian32(0xFFFFFFF4, &d[33]);
             put(d, 37, "IDAT");
         },
         0},
        {"tar_before_zeros", "ContentRecognizerTapeArchive", 256 * MiB + 1024,
         [](std::vector<uint8_t>& d) {
             put(d, 0, "notes.txt");
             // Mode, owner and group in octal text: 8 bytes from 100, then 7 digits and a zero
             // from 108, then 7 digits from 116. Byte 123 stays zero from the allocation and ends
             // the last field.
             put(d, 100, std::string("0000644\0", 8) + "0001750" + std::string(1, '\0') + "0001750");
             // Octal 1750 is 1000 bytes, which occupy two 512-byte blocks. The data therefore runs
             // from 512 to 1536, and zeros follow to the end of the device. The expected 10240 is
             // one full record of 20 blocks, not the length of the zeros.
             put(d, 124, "00000001750");
             put(d, 136, "14751604123");
             // Nine bytes on purpose: the checksum field takes eight, and the last '0' lands at
             // 156 as the type flag of a regular file.
             put(d, 148, std::string("012345\0 0", 9));
             put(d, 257, "ustar  ");
             std::fill(d.begin() + 512, d.begin() + 1536, 'a');
         },
         10240},
        {"rtf_without_end", "ContentRecognizerRTF", 256 * MiB,
         [](std::vector<uint8_t>& d) {
             // Each paragraph closes the group it opens, so the depth keeps returning to one and
             // the document's outer brace is never matched.
             const std::string text = "{\\pard \\ql Some text of a letter, written on a card.\\par}\n";
             put(d, 0, "{\\rtf1\\ansi ");
             // Starts at 12, right after the header text, and writes whole paragraphs only; a
             // remainder shorter than one paragraph stays zero.
             for (size_t at = 12; at + text.size() <= d.size(); at += text.size())
                 put(d, at, text);
         },
         0},
        {"scratch1_nested_a_million", "ContentRecognizerScratch1", 32 * MiB,
         [](std::vector<uint8_t>& d) {
             put(d, 0, "ScratchV02");
             Utils::toBigEndian32(0, &d[10]);
             // These ten bytes end at 24, where the count goes, and the count ends at 28, where
             // the nesting starts. The explicit length must match the literal.
             put(d, 14, std::string("ObjS\x01Stch\x01", 10));
             Utils::toBigEndian32(1, &d[24]);
             std::fill(d.begin() + 28, d.begin() + 28 + 1000000, 0x20);
             // One byte more than the run of 0x20 before it: 1,000,001 against 1,000,000.
             std::fill(d.begin() + 28 + 1000000, d.begin() + 28 + 2000001, 0x01);
         },
         0},
        {"psd_65535_channels", "ContentRecognizerPhotoShopData", 32 * MiB,
         [](std::vector<uint8_t>& d) {
             put(d, 0, "8BPS");
             Utils::toBigEndian16(1, &d[4]);
             // With 30,000 rows and compression 1 (run lengths), the table of 2-byte row lengths
             // alone would need 65,535 x 30,000 x 2 = 3,932,100,000 bytes, far more than the 32
             // MiB device holds.
             Utils::toBigEndian16(65535, &d[12]);
             Utils::toBigEndian32(30000, &d[14]);
             Utils::toBigEndian32(30000, &d[18]);
             Utils::toBigEndian16(8, &d[22]);
             Utils::toBigEndian16(1, &d[38]);
             // The zero lengths of the sections between 26 and 38 come from the allocation, so the
             // row table begins at 40 and every entry in it reads as 65,535.
             std::fill(d.begin() + 40, d.end(), 0xFF);
         },
         0},
        {"x3f_a_million_secd", "ContentRecognizerFoveonX3F", 128 * MiB,
         [](std::vector<uint8_t>& d) {
             KxBench::fillRandom(d.data(), d.size(), 2);
             put(d, 0, "FOVb");
             // The markers stand back to back from 64 to 4,000,064. The expected size, 64 + 4 *
             // 1023 + 4 = 4160, is the end of the 1,024th marker, so the result must stop there
             // although the run goes on.
             for (size_t i = 0; i < 1000000; ++i)
                 put(d, 64 + 4 * i, "SECd");
         },
         64 + 4 * 1023 + 4},
        {"korg_records_to_the_end", "ContentRecognizerKorgSong", 160 * MiB,
         [](std::vector<uint8_t>& d) {
             put(d, 0, "KORGP\x01");
             Utils::toBigEndian32(2000, &d[32]);
             Utils::toBigEndian32(2600, &d[36]);
             Utils::toBigEndian32(2000, &d[40]);
             d[843] = 1;
             std::fill(d.begin() + 844, d.begin() + 1044, 255);
             // Must follow the fill above, which sets this byte to 255 as well.
             d[844] = 0;
             Utils::toBigEndian32(900, &d[1052]);
             Utils::toBigEndian32(400, &d[1056]);
             Utils::toBigEndian32(500, &d[1060]);
             Utils::toBigEndian32(1500, &d[20]);  // the declared length is exact
             // Records of 484 bytes follow directly on the declared length of 1500. The condition
             // admits whole records only: 346,633 of them fit in 160 MiB, with 288 bytes left
             // over.
             for (size_t at = 1500; at + 484 <= d.size(); at += 484) {
                 std::fill(d.begin() + at, d.begin() + at + 484, 0);
                 Utils::toLittleEndian32(7, &d[at + 8]);
             }
         },
         0},
    };
}

// Looks the name up at run time, so renaming a registered class shows as a skipped benchmark and
// not as a build error. UINT32_MAX means no match and must not be used as an index.
uint32_t registrationOf(const char* className)
{
    const ContentTypeRegister& types = ContentTypeRegister::getInstance();
    for (uint32_t i = 0; i < types.registrationCount(); ++i)
        if (types.registration(i).FClassName == className)
            return i;
    return UINT32_MAX;
}

/// Reads [0, length) of the view segment by segment and adds up its words.
uint64_t plainRead(Utils::DataView& view, uint64_t length)
{
    uint64_t sum = 0;
    const uint32_t segment = view.segmentLength();
    for (uint64_t at = 0; at < length; at += segment) {
        const auto span = uint32_t(std::min<uint64_t>(segment, length - at));
        const uint8_t* p = view.getData(at, span);
        // A null span ends the read early, and the sum so far is returned.
        if (!p)
            break;
        // Adds whole 8-byte words, 64 for a 512-byte span; a tail under 8 bytes is fetched but not
        // added. The memcpy keeps the load valid at any alignment.
        for (uint32_t i = 0; i + 8 <= span; i += 8) {
            uint64_t word;
            std::memcpy(&word, p + i, 8);
            sum += word;
        }
    }
    return sum;
}

// The fastest run is the one least disturbed by other load. The callable really runs that many
// times, so its side effects repeat: a captured sum grows with every run, while an assigned value
// keeps the last one.
template <class F>
double bestSeconds(int runs, F&& run)
{
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

}  // namespace HostileInputs

// Any unknown recognizer or unexpected size ends the whole benchmark, so the fixtures after it are
// not measured.
static void BM_HostileInputs(benchmark::State& state)
{
    using namespace HostileInputs;
    // A threshold above the highest level used here keeps log output out of the timings.
    Log::globalThreshold.store(Log::llError + 1);
    for (auto _ : state) {
        for (const Hostile& hostile : fixtures()) {
            // Created anew for each fixture and released before the next, so at most one device is
            // in memory. It must outlive the two views built on it below.
            std::vector<uint8_t> device(hostile.deviceSize, 0);
            hostile.write(device);
            KxBench::MemoryDeviceView memory(device, KxBench::MemoryDeviceView::spWithinSegment);
            // The carver's recognizers see the device through a window that joins segments.
            Utils::SubsetDataView view(&memory, 0, device.size());
            const uint32_t index = registrationOf(hostile.recognizer);
            if (index == UINT32_MAX) {
                state.SkipWithError(hostile.recognizer);
                return;
            }
            const ContentTypeRegister& types = ContentTypeRegister::getInstance();
            // The reference reads no further than the type's maximum size. Reading a whole large
            // device for a type with a small limit would lengthen the reference and flatter the
            // ratio.
            const uint64_t readLength =
                std::min<uint64_t>(types.registration(index).FDefinition->MaxAllowedSize, device.size());

            uint64_t sum = 0;
            // Reads through the same view as the recognizer, so the cost of the window is on both
            // sides of the ratio.
            const double read = bestSeconds(3, [&] { sum += plainRead(view, readLength); });
            benchmark::DoNotOptimize(sum);
            uint64_t size = 0;
            const double recognize = bestSeconds(3, [&] {
                // A new recognizer for each run, so no run profits from the state of an earlier
                // one; its construction is part of the measured time.
                std::shared_ptr<ContentRecognizer> recognizer = types.createRecognizer(nullptr, index, &view);
                try {
                    if (recognizer->analyzeOnce())
                        recognizer->analyzeResultCode();
                } catch (const Utils::DataAccessError&) {
                }
                // Also reached after a data access error, so such a run is judged by the results
                // it left. No result counts as 0, the value the fixtures use for a rejection.
                size = recognizer->results().empty() ? 0 : recognizer->results()[0].FExtentSet.sum();
            });
            // Checked before the counters are set, so a fast but wrong answer reports no ratio.
            if (size != hostile.expectedSize) {
                state.SkipWithError((std::string(hostile.name) + ": size " + std::to_string(size)).c_str());
                return;
            }
            state.counters[std::string(hostile.name) + "_ms"] = recognize * 1000;
            state.counters[std::string(hostile.name) + "_ratio"] = recognize / read;
        }
    }
}
// One iteration is enough because bestSeconds already repeats each measurement three times.
BENCHMARK(BM_HostileInputs)->Iterations(1)->Unit(benchmark::kMillisecond);

namespace
{

using namespace ContentRecognition;

// An empty variable counts as unset; otherwise the folder would become relative to the current
// directory.
std::filesystem::path benchWork()
{
    const char* work = std::getenv("KX_BENCH_WORK");
    return work && *work ? std::filesystem::path(work) : std::filesystem::path("/var/tmp/kx-bench");
}

/// The photos, made once: returns their paths (empty when a tool is missing).
std::vector<std::filesystem::path> photos()
{
    const auto folder = benchWork() / "jpeg-candidates";
    // The script creates .made as its last step and stops at the first failing command, so an
    // interrupted run is repeated. A finished folder is reused as it is: after a change to the
    // script, .made has to be deleted for the change to take effect.
    if (!std::filesystem::exists(folder / ".made")) {
        std::filesystem::create_directories(folder);
        // Quoted for spaces in the path; a path that itself contains a single quote would break
        // the command.
        const std::string q = "'" + folder.string() + "'";
        // Each of the two seeds gives four JFIF photos, three Exif photos and one cjpeg scan, 16
        // in all. The shared fixtures are optional: a failed copy does not stop the script.
        const std::string script =
            "set -e; cd " + q + "; for s in 1 2; do "
            "convert -seed $s -size 800x600 plasma:fractal base.miff; "
            "for size in 1600x1200 2048x1536 1280x960 2592x1944; do "
            "convert base.miff -resize $size! +noise Gaussian -quality 88 jfif-$s-$size.jpg; done; "
            "for k in 1 2 3; do convert base.miff -resize 1920x1440! +noise Gaussian -strip "
            "-quality 88 exif-$s-$k.jpg; exiftool -q -overwrite_original -JFIF:all= -Make=Canon "
            "'-Model=Canon PowerShot G5' '-DateTimeOriginal=2019:01:01 10:00:00' exif-$s-$k.jpg; done; "
            "convert base.miff -resize 1024x768! ppm:- | cjpeg -quality 80 > scan-$s.jpg; "
            "rm base.miff; done; "
            "cp " KX_SHARED_FIXTURES "/jpeg/*.jpg . 2>/dev/null || true; touch .made";
        std::ofstream(folder / "make.sh") << script << "\n";
        if (std::system(("bash " + q + "/make.sh >/dev/null 2>&1").c_str()) != 0)
            return {};
    }
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".jpg")
            found.push_back(entry.path());
    // Directory order is unspecified. Sorting, together with the fixed seed in card(), gives the
    // same layout on each run over the same photos.
    std::sort(found.begin(), found.end());
    return found;
}

// Each start is the offset in bytes of a photo's first byte and a multiple of 512.
struct Card
{
    std::vector<uint8_t> bytes;
    std::vector<uint64_t> starts;
};

// Built on the first call and kept until the program ends, so repeated runs of the benchmark share
// one image and callers may hold the reference.
const Card& card()
{
    static const Card made = [] {
        Card c;
        std::mt19937 random(20);
        for (const auto& path : photos()) {
            std::ifstream in(path, std::ios::binary);
            const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in),
                                            std::istreambuf_iterator<char>()};
            // Random bytes up to a block boundary and a few blocks more.
            const size_t gap = (c.bytes.size() + 511) / 512 * 512 + 512 * (random() % 8);
            // Here gap is the offset to fill up to, not a length: at 1000 bytes with a random
            // remainder of 3 it is 1024 + 3 * 512 = 2560.
            while (c.bytes.size() < gap)
                c.bytes.push_back(uint8_t(random()));
            c.starts.push_back(c.bytes.size());
            c.bytes.insert(c.bytes.end(), file.begin(), file.end());
        }
        // Appends 65,025 to 65,536 zeros and ends on a block boundary: 1000 bytes grow to 129 *
        // 512 = 66,048. The last photo is thus followed by data and not by the end of the device.
        c.bytes.resize((c.bytes.size() + 65536) / 512 * 512, 0);
        return c;
    }();
    return made;
}

/// Recognizers that count their analyses and remember where the Exif one accepted.
uint64_t gExifAcceptedAt = ~uint64_t(0);
// Generic analyses at the start the Exif recognizer accepted last. Only that one position is
// remembered, so the count depends on both types being tried at a start before the scan moves on.
uint64_t gGenericAfterExif = 0;
uint64_t gGenericRuns = 0;

class CountingExif : public ContentRecognizerExifJPEG
{
public:
    using ContentRecognizerExifJPEG::ContentRecognizerExifJPEG;
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)
    {
        return std::make_shared<CountingExif>(view);
    }
    ErrorCodes::EResult doAnalyze() override
    {
        const ErrorCodes::EResult code = ContentRecognizerExifJPEG::doAnalyze();
        // Acceptance is read from the results after the base class has run, whatever code it
        // returned.
        if (!results().empty())
            gExifAcceptedAt = FView->absolutePosition(0);
        return code;
    }
};

class CountingGeneric : public ContentRecognizerGenericJPEG
{
public:
    using ContentRecognizerGenericJPEG::ContentRecognizerGenericJPEG;
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)
    {
        return std::make_shared<CountingGeneric>(view);
    }
    ErrorCodes::EResult doAnalyze() override
    {
        ++gGenericRuns;
        const uint8_t* head = FView->getData(0, 4);
        // The position is absolute in the device, so it can be compared although each recognizer
        // has its own object and view.
        if (head && head[3] == 0xE1 && FView->absolutePosition(0) == gExifAcceptedAt)
            ++gGenericAfterExif;
        return ContentRecognizerGenericJPEG::doAnalyze();
    }
};

/// The three recognizers at one start in the carver's order; true when one found a file.
template <class TRecognizer>
bool accepts(Utils::DataView& view)
{
    // A fresh recognizer for each attempt, so a rejection by one type leaves no state for the
    // next; construction is included in the time.
    TRecognizer recognizer(&view);
    return recognizer.analyzeOnce();
}

void BM_JpegCandidates(benchmark::State& state)
{
    Log::globalThreshold.store(Log::llError + 1);
    const Card& c = card();
    if (c.starts.empty()) {
        state.SkipWithError("the photos could not be made (convert, exiftool, cjpeg)");
        return;
    }
    KxBench::MemoryDeviceView device(c.bytes, KxBench::MemoryDeviceView::spAcrossOneBoundary);
    const uint64_t end = device.size();
    double recognizerSeconds = 0, parserSeconds = 0;
    uint64_t found = 0, parsed = 0;
    for (auto _ : state) {
        // The time t1 closes the recognizers' pass and opens the parser's, so each iteration
        // measures both over the same starts.
        const auto t0 = std::chrono::steady_clock::now();
        for (const uint64_t start : c.starts) {
            Utils::SubsetDataView view(&device, start, end);
            const bool jfif = view.getData(0, 4)[3] == 0xE0;
            // The || stops at the first type that accepts, so later recognizers cost nothing
            // there, and each start adds at most 1 to found.
            found += (jfif && accepts<ContentRecognizerJFIFJPEG>(view)) ||
                     accepts<ContentRecognizerExifJPEG>(view) ||
                     accepts<ContentRecognizerGenericJPEG>(view);
        }
        const auto t1 = std::chrono::steady_clock::now();
        for (const uint64_t start : c.starts) {
            // Takes the device and an absolute start, where the recognizers get a window that
            // begins at the start.
            FileInf::JPEGParser parser(&device, start, ~uint64_t(0));
            parsed += parser.run(FileInf::ParseFileSize) != FileInf::ParseFailed;
        }
        const auto t2 = std::chrono::steady_clock::now();
        recognizerSeconds += std::chrono::duration<double>(t1 - t0).count();
        parserSeconds += std::chrono::duration<double>(t2 - t1).count();
        benchmark::DoNotOptimize(found);
        benchmark::DoNotOptimize(parsed);
    }

    // The carver's own order, counted: a scan with the three JPEG types alone.
    ContentTypeRegister jpegTypes;
    // The counting subclasses serve only this scan, which runs after the timed loop, so the
    // counting does not touch the measured ratio.
    jpegTypes.add(&contentTypeDefinition(ctrExifJPEG), &CountingExif::create, "CountingExif");
    jpegTypes.add(&contentTypeDefinition(ctrGenericJPEG), &CountingGeneric::create, "CountingGeneric");
    jpegTypes.add(&contentTypeDefinition(ctrJFIFJPEG), &ContentRecognizerJFIFJPEG::create,
                  "ContentRecognizerJFIFJPEG");
    ContentAnalyzerImpl analyzer(jpegTypes);
    // The library may call this function several times while it settles on an iteration count;
    // without the reset, the counts of those calls would add up.
    gGenericAfterExif = gGenericRuns = 0;
    uint64_t scanned = 0;
    if (analyzer.startScan(&device, 0, device.blockCount(), 0, 1) == ErrorCodes::resOK) {
        while (!analyzer.isFinished() && analyzer.scanNextBlock() == ErrorCodes::resOK) {
            FoundFile file;
            // Drained after every block, since one block can complete more than one file.
            while (analyzer.takeFoundFile(file))
                ++scanned;
        }
        (void)analyzer.stopScan();
    }

    state.counters["starts"] = double(c.starts.size());
    state.counters["MiB"] = double(c.bytes.size()) / double(1 << 20);
    state.counters["recognizer_ms"] = 1000 * recognizerSeconds / double(state.iterations());
    state.counters["parser_ms"] = 1000 * parserSeconds / double(state.iterations());
    // Both sums cover the same iterations, so the ratio needs no division by their number, unlike
    // the two times above.
    state.counters["recognizers_over_parser"] = recognizerSeconds / parserSeconds;
    state.counters["found_by_scan"] = double(scanned);
    state.counters["generic_runs"] = double(gGenericRuns);
    state.counters["generic_after_exif"] = double(gGenericAfterExif);
}
BENCHMARK(BM_JpegCandidates)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
