// The video-container parsers on large in-memory and sparse device views.
//
// BM_IdentifySparse/<format>: identification of a file whose media payload is 4 GiB (a sparse
//   view: only the headers hold bytes) against the same structure with 4 MiB of payload, in
//   the same run; counter "xSmall" is the large file's time over the small one's. Target:
//   at most 1.2 for MP4, RIFF, ASF, FLV, MXF, R3D and MLV.
// BM_DetachedMdat: a movie header, 200 MiB of other data, then its media data, in a 256 MiB
//   view; the carver's parse against one scanFor("mdat") over the bytes between (counter
//   "xScan"). Target: at most 1.5.
// BM_ExpandSamples/<samples per chunk>: the sample table of 1,000,000 samples (sizes listed,
//   1 or 10 samples per chunk) expanded into positions, against a plain loop copying the same
//   stsz and stco entries into vectors (counter "xCopy"). Target: at most 3.
// BM_CarvingVerbose: the carver's parse of media data followed by decoy headers, FVerbose
//   true against false, no sink taking debug lines (counter "xQuiet"). Target: at most 1.1.
// BM_Hostile/<case>: crafted inputs; time per parse, and "peakMiB" the peak resident memory of
//   a fresh process of this program that builds the input and parses it once. Target: 100 ms
//   and 64 MiB.

#include "FileInf/ASFParser.h"
#include "FileInf/FLVParser.h"
#include "FileInf/FileTypeIdentification.h"
#include "FileInf/MXFParser.h"
#include "FileInf/QTParserNew.h"
#include "Log/ELogLevel.h"
#include "Log/GlobalDispatcher.h"
#include "Log/LogDispatcher.h"
#include "Utils/ByteOrder.h"

#include "MemoryDeviceView.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{

using Bytes = std::vector<uint8_t>;

// Wall time of one call of work, in seconds. The benchmarks add these up for two kinds of work
// inside the same loop and report the quotient as a counter, so the library's own time per
// iteration covers both kinds together.
double seconds(const std::function<void()>& work)
{
    const auto begin = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

// ---- Byte building ---------------------------------------------------------------------------

struct Writer
{
    // The appenders return the writer itself, so calls chain. The FBytes at the end of a chain on
    // a temporary Writer belongs to that temporary and has to be copied out before the statement
    // ends, as the returns and initialisations here do.
    Bytes FBytes;
    Writer& u8(uint8_t v) { FBytes.push_back(v); return *this; }
    Writer& be16(uint16_t v) { return n(v, 2, true); }
    Writer& be24(uint32_t v) { return n(v, 3, true); }
    Writer& be32(uint32_t v) { return n(v, 4, true); }
    Writer& be64(uint64_t v) { return n(v, 8, true); }
    Writer& le16(uint16_t v) { return n(v, 2, false); }
    Writer& le32(uint32_t v) { return n(v, 4, false); }
    Writer& le64(uint64_t v) { return n(v, 8, false); }
    Writer& text(const std::string& t) { FBytes.insert(FBytes.end(), t.begin(), t.end()); return *this; }
    Writer& bytes(const Bytes& b) { FBytes.insert(FBytes.end(), b.begin(), b.end()); return *this; }
    Writer& fill(size_t count, uint8_t v = 0) { FBytes.insert(FBytes.end(), count, v); return *this; }
    // Appends the low count bytes of v; higher bits are dropped silently. Big-endian shifts by 8 *
    // (count - 1 - i), so n(0x0186A0, 3, true) gives 01 86 A0, and little-endian gives A0 86 01.
    Writer& n(uint64_t v, int count, bool big)
    {
        for (int i = 0; i < count; ++i)
            FBytes.push_back(uint8_t(v >> (8 * (big ? count - 1 - i : i))));
        return *this;
    }
};

// The size field counts its own four bytes and the type's four, so an empty body gives size 8. The
// type must be exactly four characters, because the 8 is fixed whatever the text's length.
Bytes atom(const std::string& type, const Bytes& body)
{
    return Writer().be32(uint32_t(8 + body.size())).text(type).bytes(body).FBytes;
}

Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

/// A movie header (ftyp + moov) with one video track of `samples` samples of `sampleSize`
/// bytes, one per chunk, whose media data starts at logical position mdatStart.
Bytes movieHeader(uint32_t samples, uint32_t sampleSize, uint64_t mdatStart)
{
    // The result's length does not depend on mdatStart, since an stco entry takes four bytes
    // whatever its value. Callers rely on this: they build once with 0 to learn the length, then
    // again with that length as the start.
    Writer sizes, chunks;
    // A non-zero sample size in stsz applies to the whole track, so the count follows it and no
    // list of sizes is written.
    sizes.be32(0).be32(sampleSize).be32(samples);
    chunks.be32(0).be32(samples);
    // The 8 skips the mdat atom's own header. With mdatStart 0 and samples of 1000 bytes the
    // chunks lie at 8, 1008, 2008 and so on. The sum is made in 64 bits and then cut to the 32
    // bits an stco entry holds.
    for (uint32_t i = 0; i < samples; ++i)
        chunks.be32(uint32_t(mdatStart + 8 + uint64_t(i) * sampleSize));
    // The single stsc entry reads: from chunk 1 on, one sample per chunk, description 1. The stco
    // count therefore equals the stsz count.
    const Bytes stbl = atom("stbl", join({atom("stsz", sizes.FBytes),
                                          atom("stsc", Writer().be32(0).be32(1).be32(1).be32(1).be32(1).FBytes),
                                          atom("stco", chunks.FBytes)}));
    const Bytes trak = atom("trak", atom("mdia", join({atom("hdlr", Writer().fill(8).text("vide").fill(13).FBytes),
                                                       atom("minf", join({atom("vmhd", Bytes(12, 0)), stbl}))})));
    Writer mvhd;
    // With a time scale of 1000, each sample lasts 40 units; 300 samples give a duration of
    // 12,000, which is 12 seconds.
    mvhd.be32(0).be32(3600000000u).be32(3600000000u).be32(1000).be32(samples * 40).fill(80);
    return join({atom("ftyp", Writer().text("isom").be32(0).text("isom").FBytes), atom("moov", join({atom("mvhd", mvhd.FBytes), trak}))});
}

/// Media data whose samples look like AVC frames.
Bytes mediaData(uint32_t samples, uint32_t sampleSize)
{
    // A sample is a four-byte length, the byte 0x65 and filler: for 2000 bytes the length says
    // 1996 and 1995 filler bytes follow. sampleSize must be at least 5, or the unsigned
    // subtraction wraps. The filler value differs between neighbouring samples and repeats after
    // 256.
    Writer w;
    w.be32(8 + samples * sampleSize).text("mdat");
    for (uint32_t i = 0; i < samples; ++i)
        w.be32(sampleSize - 4).u8(0x65).fill(sampleSize - 5, uint8_t(i + 1));
    return w.FBytes;
}

// ---- Sparse views ----------------------------------------------------------------------------

/// A device view of `size` bytes whose only non-zero bytes are the pieces; served in 1 MiB
/// segments like the block cache's view.
class SparseView : public Utils::DataView
{
public:
    // The pieces must not overlap: getData looks for a containing piece only in the one that
    // starts at or last before the offset.
    SparseView(uint64_t size, std::map<uint64_t, Bytes> pieces) : FSize(size), FPieces(std::move(pieces)) {}
    uint64_t absolutePosition(uint64_t offset) const override { return offset; }
    uint32_t blockSize() const override { return 1; }
    uint64_t blockCount() const override { return FSize; }
    uint32_t segmentLength() const override { return 1 << 20; }
    // Clears the low 20 bits, so offset 1,500,000 belongs to the segment at 1,048,576.
    uint64_t segmentStart(uint64_t offset) const override { return offset >> 20 << 20; }
    const uint8_t* getData(uint64_t offset, uint32_t length) override
    {
        // The offset is compared first so that FSize - offset cannot go below zero, and the length
        // is compared with that difference because offset + length could overflow.
        if (offset > FSize || length > FSize - offset)
            return nullptr;
        // upper_bound gives the first piece starting after the offset, so the one before it is the
        // candidate. A request wholly inside that piece gets a pointer straight into it, without a
        // copy.
        auto it = FPieces.upper_bound(offset);
        if (it != FPieces.begin())
        {
            --it;
            if (offset - it->first + length <= it->second.size())
                return it->second.data() + (offset - it->first);
        }
        // Other requests are put together in the scratch buffer: zeros first, then the overlap
        // with each piece, where a piece out of range gives an empty loop. The pointer holds until
        // the next request that comes this way. The cost grows with the number of pieces, not with
        // the view's size, so small and large views of a format pay alike.
        FScratch.assign(length, 0);
        for (const auto& [at, bytes] : FPieces)
            for (uint64_t i = std::max(at, offset); i < std::min(at + bytes.size(), offset + length); ++i)
                FScratch[i - offset] = bytes[i - at];
        return FScratch.data();
    }

private:
    uint64_t FSize;
    std::map<uint64_t, Bytes> FPieces;
    Bytes FScratch;
};

/// A file of the format whose payload totals `payload` bytes (4 MiB or 4 GiB), as a sparse view.
std::unique_ptr<SparseView> sparseFile(const std::string& format, uint64_t payload)
{
    // A format without a branch below leaves the map empty and the size 0.
    std::map<uint64_t, Bytes> pieces;
    uint64_t size = 0;
    if (format == "MP4")
    {
        const Bytes header = movieHeader(10, 1000, 0);
        // A size field of 1 says that the real size follows the type in 64 bits, which a 4 GiB
        // payload needs. The atom's header is then 16 bytes, and the size counts them.
        pieces[0] = join({header, Writer().be32(1).text("mdat").be64(16 + payload).FBytes});
        size = header.size() + 16 + payload;
    }
    else if (format == "RIFF")
    {
        // An AVI whose "movi" list holds the payload (RIFF sizes stop below 4 GiB).
        payload = std::min<uint64_t>(payload, 0xFFFFF000);
        Writer avih;
        avih.le32(40000).le32(100000).fill(24).le32(640).le32(480).fill(16);
        Writer strh;
        strh.text("vids").fill(20).le32(1).le32(25).fill(24);
        Writer hdrl;
        hdrl.text("LIST").le32(4 + 8 + 56 + 8 + 12 + 64).text("hdrl").text("avih").le32(56).bytes(avih.FBytes);
        hdrl.text("LIST").le32(4 + 8 + 64).text("strl").text("strh").le32(64).bytes(strh.FBytes);
        // A RIFF size leaves out its own 8-byte tag and size, hence the 8 added to the file size
        // below. The 12 is the "movi" list's tag, size and type. The capped payload stays 4096
        // bytes under 2^32, which leaves room for these headers in the 32-bit field.
        const uint64_t total = 4 + hdrl.FBytes.size() + 12 + payload;
        pieces[0] = Writer().text("RIFF").le32(uint32_t(total)).text("AVI ").bytes(hdrl.FBytes)
                        .text("LIST").le32(uint32_t(4 + payload)).text("movi").FBytes;
        size = 8 + total;
    }
    else if (format == "ASF")
    {
        const auto guid = [](std::initializer_list<uint8_t> b) { return Bytes(b); };
        const Bytes header = guid({0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C});
        const Bytes data = guid({0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C});
        const Bytes props = guid({0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11, 0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65});
        Writer w;
        // ASF object sizes include the object's own header. The header object takes 16 + 8 + 4 + 2
        // = 30 bytes before its one child of 104, and the data object takes 16 + 8 + 26 = 50
        // before the payload, so the stored bytes end at 184.
        w.bytes(header).le64(30 + 104).le32(1).u8(1).u8(2);
        w.bytes(props).le64(104).fill(16).le64(0).le64(0).le64(0).le64(50000000).le64(0).le64(0).fill(12).le32(1000000);
        w.bytes(data).le64(50 + payload).fill(26);
        size = 30 + 104 + 50 + payload;
        pieces[0] = w.FBytes;
    }
    else if (format == "FLV")
    {
        // 256 tags either way: of 16 KiB, or of 16 MiB (the largest a tag holds).
        const uint32_t tagData = uint32_t(payload / 256);
        // The 9-byte header is followed by a zero back pointer of four bytes, which puts the first
        // tag at 13.
        pieces[0] = Writer().text("FLV").u8(1).u8(5).be32(9).be32(0).FBytes;
        uint64_t at = 13;
        for (int i = 0; i < 256; ++i)
        {
            // The data size is one less than tagData because the field has 24 bits: 16 MiB is 2^24
            // and would be stored as 0, while 2^24 - 1 just fits. The tag is 11 header bytes plus
            // the data, so the back pointer after it holds 11 + tagData - 1 = tagData + 10.
            pieces[at] = Writer().u8(9).be24(tagData - 1).fill(7).FBytes;
            at += 11 + tagData - 1;
            pieces[at] = Writer().be32(tagData + 10).FBytes;
            at += 4;
        }
        size = at;
    }
    else if (format == "MXF")
    {
        Writer w;
        const Bytes key = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x02, 0x04, 0x00};
        w.bytes(key).u8(0x83).be24(88).be16(1).be16(3).be32(0).be64(0).be64(0).be64(0).fill(64);
        const Bytes essence = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x15, 0x01, 0x05, 0x00};
        // 0x88 announces a length of eight bytes, which has room for 4 GiB; 0x83 above announces
        // three.
        w.bytes(essence).u8(0x88).be64(payload);
        pieces[0] = w.FBytes;
        size = w.FBytes.size() + payload;
    }
    else if (format == "R3D")
    {
        // A header atom and 256 frame atoms.
        const uint32_t frame = uint32_t(payload / 256);
        const auto r3d = [](uint32_t atomSize, const std::string& type) {
            return Writer().be32(atomSize).text(type).be16(0).text("R2").fill(4).FBytes;
        };
        pieces[0] = r3d(400, "RED2");
        uint64_t at = 4096;
        // The atoms lie exactly their declared size apart, so each ends where the next begins, and
        // the file ends with the last one. The type's fourth character is the byte 1, not the
        // digit.
        for (int i = 0; i < 256; ++i, at += frame)
            pieces[at] = r3d(frame, std::string("RDI") + char(1));
        size = at;
    }
    else if (format == "MLV")
    {
        const uint32_t frame = uint32_t(payload / 256);
        // The fields add up to the 52 bytes the block declares, and the first frame block starts
        // right there. The frame count of 256 matches the loop below.
        pieces[0] = Writer().text("MLVI").le32(52).text("v2.0").fill(4).le64(1).le16(0).le16(1).le32(0).le16(1).le16(0)
                        .le32(256).le32(0).le32(25).le32(1).FBytes;
        uint64_t at = 52;
        for (uint32_t i = 0; i < 256; ++i, at += frame)
            pieces[at] = Writer().text("VIDF").le32(frame).le64(0).le32(i).fill(12).FBytes;
        size = at;
    }
    return std::make_unique<SparseView>(size, std::move(pieces));
}

// Both views have the same number of blocks or atoms and differ in the declared payload, so a time
// ratio well above 1 means the work grows with the payload. The types are compared once before
// timing; on a mismatch SkipWithError keeps the loop from running.
void BM_IdentifySparse(benchmark::State& state, const std::string& format)
{
    // The threshold is shared by the whole process and is not put back at the end, so each
    // benchmark sets the value it needs before it starts.
    Log::globalThreshold.store(Log::llError + 1);
    const auto small = sparseFile(format, uint64_t(4) << 20);
    const auto large = sparseFile(format, uint64_t(4) << 30);
    const auto identify = [](SparseView& view) {
        for (int i = 0; i < 100; ++i)
            benchmark::DoNotOptimize(FileInf::identifyFileType(view, view.size())->getFileType());
    };
    const FileInf::EFileType smallType = FileInf::identifyFileType(*small, small->size())->getFileType();
    const FileInf::EFileType largeType = FileInf::identifyFileType(*large, large->size())->getFileType();
    if (smallType == FileInf::ftUnknown || smallType != largeType)
        state.SkipWithError("not identified alike");
    double smallTime = 0, largeTime = 0;
    for (auto _ : state)
    {
        smallTime += seconds([&] { identify(*small); });
        largeTime += seconds([&] { identify(*large); });
    }
    state.counters["xSmall"] = largeTime / smallTime;
}

// ---- Detached media data ---------------------------------------------------------------------

/// Random bytes without the given four-byte pattern.
void fillWithout(uint8_t* p, size_t n, uint64_t seed, const char* pattern)
{
    // Flipping bit 0x20 turns the "m" of a found "mdat" into "M". That byte is not in the pattern,
    // so the change cannot complete a match that began earlier, and one pass is enough. Another
    // pattern needs the same property. With fewer than four bytes the loop does nothing.
    KxBench::fillRandom(p, n, seed);
    for (size_t i = 0; i + 4 <= n; ++i)
        if (std::memcmp(p + i, pattern, 4) == 0)
            p[i] ^= 0x20;
}

void BM_DetachedMdat(benchmark::State& state)
{
    Log::globalThreshold.store(Log::llError + 1);
    constexpr uint32_t kSamples = 300, kSampleSize = 4000;
    // Built once and kept, because the library may call the function several times while it
    // settles on an iteration count.
    static const Bytes device = [] {
        Bytes bytes(size_t(256) << 20);
        // The inner call yields the header's length, so the chunk offsets describe media data
        // directly behind the header, while the bytes really lie at 200 MiB. With a header of H
        // bytes the first sample is listed at H + 8 and found at 200 MiB + 8.
        const Bytes header = movieHeader(kSamples, kSampleSize, movieHeader(kSamples, kSampleSize, 0).size());
        std::memcpy(bytes.data(), header.data(), header.size());
        const size_t mdatAt = size_t(200) << 20;
        fillWithout(bytes.data() + header.size(), mdatAt - header.size(), 7, "mdat");
        const Bytes media = mediaData(kSamples, kSampleSize);
        std::memcpy(bytes.data() + mdatAt, media.data(), media.size());
        fillWithout(bytes.data() + mdatAt + media.size(), bytes.size() - mdatAt - media.size(), 8, "mdat");
        return bytes;
    }();
    KxBench::MemoryDeviceView view(device, KxBench::MemoryDeviceView::spAcrossOneBoundary);
    const uint64_t headerEnd = movieHeader(kSamples, kSampleSize, 0).size();
    double parse = 0, scan = 0;
    for (auto _ : state)
    {
        parse += seconds([&] {
            FileInf::QTParserNew parser(&view);
            parser.setOption(FileInf::QTParserNew::DetachedMdatBack);
            // Two extents are expected: the header, and the media data apart from it. One extent
            // would mean that the parse had not joined the distant part.
            if (parser.run(FileInf::ParseFileType | FileInf::ParseFileSize) != FileInf::ParseComplete ||
                parser.FMovieInfo.FExtents.count() != 2)
                state.SkipWithError("the media data was not found");
        });
        scan += seconds([&] {
            static constexpr uint8_t kMdat[4] = {'m', 'd', 'a', 't'};
            // The range ends 8 bytes past the atom's start so that its type, at 200 MiB + 4, is
            // still inside and the scan has to cross the full distance.
            benchmark::DoNotOptimize(view.scanFor(kMdat, 4, headerEnd, (uint64_t(200) << 20) + 8));
        });
    }
    state.counters["xScan"] = parse / scan;
}

// ---- Sample expansion ------------------------------------------------------------------------

void BM_ExpandSamples(benchmark::State& state)
{
    Log::globalThreshold.store(Log::llError + 1);
    constexpr uint32_t kSamples = 1000000;
    // Samples per chunk: one (each sample at its chunk's offset), or ten (positions add up
    // the sizes before them in the chunk).
    const uint32_t perChunk = uint32_t(state.range(0));
    // perChunk must divide 1,000,000 evenly, or the chunks would hold fewer samples than stsz
    // lists. The arguments 1 and 10 give 1,000,000 and 100,000 chunks.
    const uint32_t chunkCount = kSamples / perChunk;
    // One file is kept per perChunk value. References into a std::map stay valid when other
    // entries are added.
    static std::map<uint32_t, Bytes> files;
    Bytes& file = files[perChunk];
    if (file.empty())
    {
        Writer sizes, chunks;
        // The sample size of 0 says that a size per sample follows the count.
        sizes.be32(0).be32(0).be32(kSamples);
        chunks.be32(0).be32(chunkCount);
        for (uint32_t i = 0; i < kSamples; ++i)
            sizes.be32(100 + i % 1000);
        // Samples are at most 1099 bytes, so a spacing of 1100 per sample keeps chunks apart. The
        // last offset, about 1.1 billion, fits 32 bits. It lies far beyond the file's roughly 8
        // MB, since here the tables matter and not the media.
        for (uint32_t i = 0; i < chunkCount; ++i)
            chunks.be32(1000 + i * 1100 * perChunk);
        const Bytes stbl = atom("stbl", join({atom("stsz", sizes.FBytes),
                                              atom("stsc", Writer().be32(0).be32(1).be32(1).be32(perChunk).be32(1).FBytes),
                                              atom("stco", chunks.FBytes)}));
        const Bytes trak = atom("trak", atom("mdia", atom("minf", join({atom("vmhd", Bytes(12, 0)), stbl}))));
        file = join({atom("moov", trak), atom("mdat", {})});
        // Rounds up to whole 512-byte units: 513 becomes 1024, and 1024 stays.
        file.resize((file.size() + 511) / 512 * 512);
    }
    KxBench::MemoryDeviceView view(file, KxBench::MemoryDeviceView::spWithinSegment);
    FileInf::QTParserNew parser(&view);
    parser.setOption(FileInf::QTParserNew::Contiguous);
    if (parser.run(FileInf::ParseFileType) != FileInf::ParseComplete)
        state.SkipWithError("the movie did not parse");
    // Where the tables' entries start, for the plain copy.
    const auto entriesOf = [&](const char* type, size_t header) {
        // Finds the first occurrence of the type and steps over its four characters and the
        // table's fixed fields: version, size and count (12 bytes) for stsz, version and count (8)
        // for stco.
        return size_t(std::search(file.begin(), file.end(), type, type + 4) - file.begin()) + 4 + header;
    };
    const size_t sizesAt = entriesOf("stsz", 12);
    const size_t chunksAt = entriesOf("stco", 8);
    double expand = 0, copy = 0;
    for (auto _ : state)
    {
        expand += seconds([&] {
            FileInf::QTSampleLocations samples;
            if (!parser.collectVideoSampleLocations(parser.FMovieInfo, samples) || samples.FOffsets.size() != kSamples)
                state.SkipWithError("the table did not expand");
            benchmark::DoNotOptimize(samples.FOffsets.data());
        });
        copy += seconds([&] {
            // The vectors are made inside the timed part, as the sample locations are above, so
            // both sides pay for their memory.
            std::vector<uint32_t> sizes(kSamples), offsets(chunkCount);
            for (uint32_t i = 0; i < kSamples; ++i)
                sizes[i] = Utils::fromBigEndian32(file.data() + sizesAt + 4 * size_t(i));
            for (uint32_t i = 0; i < chunkCount; ++i)
                offsets[i] = Utils::fromBigEndian32(file.data() + chunksAt + 4 * size_t(i));
            benchmark::DoNotOptimize(sizes.data());
            benchmark::DoNotOptimize(offsets.data());
        });
    }
    // The first size is 100 and the first chunk offset 1000 by construction, so this shows that
    // the plain copy began at the right bytes.
    if (Utils::fromBigEndian32(file.data() + sizesAt) != 100 || Utils::fromBigEndian32(file.data() + chunksAt) != 1000)
        state.SkipWithError("the copy reads the wrong bytes");
    state.counters["xCopy"] = expand / copy;
}

// ---- Verbose carving -------------------------------------------------------------------------

/// A sink that takes no debug lines.
class QuietSink : public Log::LogDispatcher
{
public:
    // Messages that still arrive are dropped, so writing them out adds nothing to the timings.
    QuietSink() : Log::LogDispatcher(Log::llError) {}
    void dispatch(const Log::Loggable&) override {}
    void flush() override {}
};

void BM_CarvingVerbose(benchmark::State& state)
{
    // Media data at the start, then 2,000 decoy movie headers whose samples do not match it,
    // then its own header: every decoy is built, expanded, checked and logged about.
    constexpr uint32_t kSamples = 50, kSampleSize = 2000;
    static const Bytes device = [] {
        const Bytes media = mediaData(kSamples, kSampleSize);
        // The header lists its samples right behind itself, although the media data lies at the
        // start of the device.
        const Bytes own = movieHeader(kSamples, kSampleSize, movieHeader(kSamples, kSampleSize, 0).size());
        // Samples 7 bytes longer put the decoy's second sample at 2015 in its media data, where
        // the real one begins at 2008, and the gap widens with each further sample.
        const Bytes decoy = movieHeader(kSamples, kSampleSize + 7, 0);
        Bytes bytes = media;
        bytes.resize(bytes.size() + 4096, 0xEE);
        for (int i = 0; i < 2000; ++i)
            bytes.insert(bytes.end(), decoy.begin(), decoy.end());
        bytes.insert(bytes.end(), own.begin(), own.end());
        // Leaves at least 1024 filler bytes after the last header and rounds the total up to a
        // multiple of 512.
        bytes.resize((bytes.size() + 512 * 2 + 511) / 512 * 512, 0xEE);
        return bytes;
    }();
    // The dispatcher is shared by the process, so the previous one is kept and put back after the
    // loop. Both runs use the same sink and threshold, which leaves FVerbose as their one
    // difference.
    const auto previous = Log::globalDispatcher();
    Log::setGlobalDispatcher(std::make_shared<QuietSink>());
    Log::globalThreshold.store(Log::llTrace);
    KxBench::MemoryDeviceView view(device, KxBench::MemoryDeviceView::spAcrossOneBoundary);
    const auto carve = [&](bool verbose) {
        FileInf::QTParserNew parser(&view);
        parser.setOption(FileInf::QTParserNew::Contiguous);
        parser.setOption(FileInf::QTParserNew::DetachedMdatFront);
        parser.setOption(FileInf::QTParserNew::DetachedMdatBack);
        parser.FVerbose = verbose;
        if (parser.run(FileInf::ParseFileType | FileInf::ParseFileSize) != FileInf::ParseComplete)
            state.SkipWithError("the movie was not joined");
    };
    double verbose = 0, quiet = 0;
    for (auto _ : state)
    {
        verbose += seconds([&] { carve(true); });
        quiet += seconds([&] { carve(false); });
    }
    state.counters["xQuiet"] = verbose / quiet;
    Log::setGlobalDispatcher(previous);
}

// ---- Hostile inputs --------------------------------------------------------------------------

constexpr const char* kHostileArgument = "--hostile-once";

// The name selects the bytes here and, by its prefix, the parser in parseHostile. A name that
// matches no case gets the ASF input.
Bytes hostileInput(const std::string& name)
{
    if (name == "nested-containers")
    {
        constexpr uint32_t kDepth = 100000;
        Writer w;
        // Each atom holds the next one and 8 zero bytes close the innermost. Sizes run from
        // 800,008 for "moov" down to 16, and the atoms all end at the same offset, 800,008.
        for (uint32_t i = 0; i < kDepth; ++i)
            w.be32(8 * (kDepth - i) + 8).text(i == 0 ? "moov" : "udta");
        return join({w.FBytes, Bytes(8, 0), atom("mdat", {})});
    }
    if (name == "two-byte-atoms")
    {
        Writer w;
        w.bytes(atom("ftyp", Writer().text("isom").be32(0).FBytes)).bytes(atom("moov", {})).bytes(atom("mdat", {}));
        // A size of 2 is less than the 8 bytes of the atom's own header. About a million of these
        // follow a complete set of top-level atoms.
        for (int i = 0; i < 1 << 20; ++i)
            w.be32(2).text("free");
        return w.FBytes;
    }
    if (name == "stco-2^32-1")
    {
        // The chunk count claims 2^32 - 1 entries, which would take nearly 16 GiB at four bytes
        // each, while the atom's size leaves room for one.
        const Bytes stbl = atom("stbl", join({atom("stsz", Writer().be32(0).be32(4).be32(1).FBytes),
                                              atom("stsc", Writer().be32(0).be32(1).be32(1).be32(0).be32(1).FBytes),
                                              atom("stco", Writer().be32(0).be32(0xFFFFFFFF).be32(8).FBytes)}));
        const Bytes trak = atom("trak", atom("mdia", atom("minf", join({atom("vmhd", Bytes(12, 0)), stbl}))));
        return join({atom("moov", trak), Bytes(1 << 20, 0)});
    }
    if (name == "flv-nested-arrays")
    {
        Writer script;
        script.u8(2).be16(10).text("onMetaData");
        // Each level is an array marker, a count of 1 and the key "a", whose value is the next
        // level. That is 8 bytes a level and about 8 MiB in all, which still fits the tag's 24-bit
        // size. The data ends after the last key, with no value.
        for (int i = 0; i < 1 << 20; ++i)
            script.u8(8).be32(1).be16(1).text("a");
        Writer w;
        w.text("FLV").u8(1).u8(5).be32(9).be32(0);
        w.u8(18).be24(uint32_t(script.FBytes.size())).fill(7).bytes(script.FBytes).be32(0);
        w.u8(9).be24(4).fill(7).be32(0).be32(0);
        return w.FBytes;
    }
    if (name == "mxf-wrapping-length")
    {
        Writer w;
        const Bytes key = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x02, 0x04, 0x00};
        w.bytes(key).u8(0x83).be24(88).fill(88);
        // The length is 2^64 - 11. The value starts at 108 + 16 + 9 = 133, and 133 plus the length
        // wraps round to 122, a position before the value itself.
        w.bytes(key).u8(0x88).be64(~uint64_t(0) - 10).fill(64);
        return w.FBytes;
    }
    // "asf-object-of-size-0"
    Writer w;
    w.bytes({0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C}).le64(1 << 20).le32(1).u8(1).u8(2);
    // The child object declares size 0, less than the 24 bytes its identifier and size take up.
    // Advancing by the declared size would not move on at all.
    w.bytes({0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11, 0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65}).le64(0);
    w.fill(1 << 20);
    return w.FBytes;
}

void parseHostile(const std::string& name, const Bytes& bytes)
{
    // The parsers' results are dropped, since an input may rightly be refused; what counts is the
    // time and memory spent.
    KxBench::MemoryDeviceView view(bytes, KxBench::MemoryDeviceView::spAcrossOneBoundary);
    const auto mode = FileInf::ParseDetails | FileInf::ParseFileType | FileInf::ParseFileSize;
    if (name.rfind("flv", 0) == 0)
        (void)FileInf::FLVParser(&view, 0, ~uint64_t(0)).run(mode);
    else if (name.rfind("mxf", 0) == 0)
        (void)FileInf::MXFParser(&view, 0, ~uint64_t(0)).run(mode);
    else if (name.rfind("asf", 0) == 0)
        (void)FileInf::ASFParser(&view).run(mode);
    else
    {
        FileInf::QTParserNew parser(&view);
        parser.setOption(FileInf::QTParserNew::Contiguous);
        parser.setOption(FileInf::QTParserNew::DetachedMdatBack);
        parser.setOption(FileInf::QTParserNew::DetachedMdatFront);
        (void)parser.run(mode);
    }
}

/// Parses the input once and prints the process's peak resident memory in KiB.
int hostileOnce(const std::string& name)
{
    Log::globalThreshold.store(Log::llError + 1);
    Bytes bytes = hostileInput(name);
    bytes.resize((bytes.size() + 511) / 512 * 512);
    parseHostile(name, bytes);
    // Read after the parse, so the peak covers building the input as well as parsing it. A line
    // such as "VmHWM: 12345 kB" is printed without its label, and the parent takes the leading
    // number.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            std::printf("%s\n", line.substr(6).c_str());
    return 0;
}

/// The peak resident memory, in MiB, of a fresh process of this program that parses the
/// input once, as that process reads it from its own status (the peak of a child's rusage
/// would include the parent's pages from before its exec); 0 when it failed.
double hostilePeakResidentMiB(const std::string& name)
{
    // The link leads to the running program however it was started. The name goes into the shell
    // command unquoted, so case names must stay free of spaces and shell characters.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    FILE* child = popen(("'" + self + "' " + kHostileArgument + " " + name).c_str(), "r");
    if (!child)
        return 0;
    double kib = 0;
    const bool read = std::fscanf(child, "%lf", &kib) == 1;
    // pclose comes first in the condition so that the child is waited for even when no number was
    // read.
    return pclose(child) == 0 && read ? kib / 1024.0 : 0;
}

void BM_Hostile(benchmark::State& state, const std::string& name)
{
    Log::globalThreshold.store(Log::llError + 1);
    const Bytes bytes = hostileInput(name);
    // Padded as in hostileOnce, so the timed parse and the child process see the same bytes.
    Bytes padded = bytes;
    padded.resize((padded.size() + 511) / 512 * 512);
    for (auto _ : state)
        parseHostile(name, padded);
    state.counters["peakMiB"] = hostilePeakResidentMiB(name);
}

}  // namespace

// The first name appears in the report; the string is what sparseFile compares, so the two have to
// be kept in step by hand.
BENCHMARK_CAPTURE(BM_IdentifySparse, MP4, std::string("MP4"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_IdentifySparse, RIFF, std::string("RIFF"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_IdentifySparse, ASF, std::string("ASF"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_IdentifySparse, FLV, std::string("FLV"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_IdentifySparse, MXF, std::string("MXF"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_IdentifySparse, R3D, std::string("R3D"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_IdentifySparse, MLV, std::string("MLV"))->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DetachedMdat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpandSamples)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CarvingVerbose)->Unit(benchmark::kMillisecond);
// The capture name must be a C++ identifier, hence the underscores. The string has to match a case
// in hostileInput exactly, since another spelling falls through to the ASF input.
BENCHMARK_CAPTURE(BM_Hostile, nested_containers, std::string("nested-containers"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Hostile, two_byte_atoms, std::string("two-byte-atoms"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Hostile, stco_claiming_2e32, std::string("stco-2^32-1"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Hostile, flv_nested_arrays, std::string("flv-nested-arrays"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Hostile, mxf_wrapping_length, std::string("mxf-wrapping-length"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Hostile, asf_object_of_size_0, std::string("asf-object-of-size-0"))->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // Checked before the library sees the arguments, so that the child started by
    // hostilePeakResidentMiB parses one input and exits without running benchmarks, whose memory
    // would count in its peak.
    if (argc == 3 && std::string(argv[1]) == kHostileArgument)
        return hostileOnce(argv[2]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
