// Movie structure of real movies beside ffprobe: the atom tree, the tracks, the sample
// collection, the decoder configurations and sync samples, and the frame checks of every
// sample. The movies come from
// fixtures/make_quicktime_movies.sh (ffmpeg) and the shared H.264 samples.

#include "ContentRecognition/QuickTime/AtomHeader.h"
#include "ContentRecognition/QuickTime/AtomInformation.h"
#include "ContentRecognition/QuickTime/FrameDecoder.h"
#include "ContentRecognition/QuickTime/FrameParser.h"
#include "ContentRecognition/QuickTime/LogicalFile.h"
#include "ContentRecognition/QuickTime/SampleCollection.h"
#include "ContentRecognition/QuickTime/TrackInformation.h"

#include "KxTest/TestEnv.h"
#include "TestView.h"
#include "WholeMovie.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

namespace KxQuickTimeMovieStructureTest
{

using namespace ContentRecognition::QuickTime;
using KxCarveTest::TestView;
namespace fs = std::filesystem;

// An unreadable path gives an empty vector, not an error, so a missing movie shows up only in the
// checks of the caller.
std::vector<uint8_t> readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The script needs both ffmpeg and ffprobe: the first makes the movies, the second is the
// reference that probe() reads them with.
const KxTest::GeneratedFixture& generatedMovies()
{
    return KxTest::generatedFixture(
        {KxTest::testSourceDir() / "fixtures" / "make_quicktime_movies.sh", {}, {"ffmpeg", "ffprobe"}});
}

/// The generated movies and the shared ones; empty when the generated ones are not there.
const std::vector<fs::path>& movies()
{
    // Built on the first call and kept for the whole run, so the returned reference stays valid
    // and both tests go through the same movies in the same order.
    static const std::vector<fs::path> list = [] {
        std::vector<fs::path> out;
        const fs::path dir = generatedMovies().FFolder;
        // Without the generated folder the shared movies are left out too, so the tests run on the
        // whole set or on nothing.
        if (dir.empty())
            return out;
        for (const char* name : {"h264-aac.mp4", "h264-aac-faststart.mp4", "mjpeg-sowt.mov",
                                 "mjpeg-twos.mov", "mjpeg-in24.mov", "h264-aac.mov",
                                 "baseline.3gp", "video-only.mp4"})
            out.push_back(dir / name);
        const fs::path shared = KxTest::sharedFixtures() / "video";
        // The shared samples are optional and are looked up one by one. The generated names above
        // are added unchecked, because the script is expected to have made them.
        for (const char* name : {"mov_with-gps.mov", "mov_xmp480qt.mov", "mp4_with-gps.mp4"})
            if (fs::exists(shared / name))
                out.push_back(shared / name);
        return out;
    }();
    return list;
}

/// The top-level atoms of a whole movie in its view, as the reassembler reads them.
std::shared_ptr<LogicalFile> readMovie(TestView& view)
{
    // The size of FBytes is taken as the movie's end, so callers first cut FBytes to the file's
    // exact length.
    return KxQuickTimeTest::readWholeMovie(view, view.FBytes.size());
}

// What ffprobe says about one stream. Sizes and time base stay text, since the test compares them
// as strings; width and height stay empty for a stream without them. packets and keys run in
// parallel: entry i of both describes the same packet.
struct Stream
{
    std::string tag, width, height, timeBase;
    std::vector<std::pair<uint64_t, uint64_t>> packets;  ///< (pos, size)
    std::vector<bool> keys;                              ///< per packet: a key frame
    size_t extradata = 0;                                ///< the decoder configuration's size
};

/// ffprobe's streams by track id, with their packets: every sample of the tables, edit lists
/// ignored (they may leave trailing samples out of playback).
std::map<uint32_t, Stream> probe(const fs::path& movie)
{
    // Three ffprobe runs fill one map. The first creates the streams and idOfIndex; the other two
    // report only the stream index and need idOfIndex to reach the right track id, so the first
    // must come first.
    std::map<uint32_t, Stream> streams;
    std::map<int, uint32_t> idOfIndex;
    const std::string quoted = KxTest::shellQuote(movie.string());
    std::istringstream s(KxTest::runCommand("ffprobe -v error -show_entries "
                                            "stream=index,id,codec_tag_string,width,height,time_base "
                                            "-of csv=p=0:nk=1 " + quoted).FOutput);
    for (std::string line; std::getline(s, line);) {
        std::vector<std::string> f;
        std::stringstream fields(line);
        for (std::string v; std::getline(fields, v, ',');)
            f.push_back(v);
        // index,codec_tag_string,[width,height,]id,time_base
        if (f.size() < 4)
            continue;
        Stream st;
        st.tag = f[1];
        // The id is counted from the end because only video lines carry width and height.
        // "0,avc1,640,360,0x1,1/15360" has six fields and the id at f[4]; "1,mp4a,0x2,1/48000" has
        // four and the id at f[2]. Base 0 lets stoul accept the 0x prefix.
        const uint32_t id = static_cast<uint32_t>(std::stoul(f[f.size() - 2], nullptr, 0));
        st.timeBase = f.back();
        if (f.size() >= 6)
            st.width = f[2], st.height = f[3];
        idOfIndex[std::stoi(f[0])] = id;
        streams[id] = st;
    }
    std::istringstream e(KxTest::runCommand("ffprobe -v error -show_entries stream=index,extradata_size "
                                            "-of csv=p=0 " + quoted).FOutput);
    for (std::string line; std::getline(e, line);) {
        // A line without a number in the second field fails the match, and extradata keeps its
        // default of 0.
        unsigned index = 0, size = 0;
        if (std::sscanf(line.c_str(), "%u,%u", &index, &size) == 2)
            streams[idOfIndex[int(index)]].extradata = size;
    }
    std::istringstream p(KxTest::runCommand("ffprobe -v error -ignore_editlist 1 -show_entries "
                                            "packet=stream_index,pos,size,flags -of csv=p=0 " + quoted).FOutput);
    for (std::string line; std::getline(p, line);) {
        unsigned index = 0;
        unsigned long long size = 0, pos = 0;
        char flags[8] = {};
        // The fields are read as size, then pos, although the command names pos first: ffprobe
        // prints them in its own order. The pair is stored the other way round, as (pos, size), to
        // match the collected samples. %7s leaves room for the terminating zero in flags, and a
        // packet without a numeric position is skipped.
        if (std::sscanf(line.c_str(), "%u,%llu,%llu,%7s", &index, &size, &pos, flags) == 4) {
            streams[idOfIndex[int(index)]].packets.emplace_back(pos, size);
            streams[idOfIndex[int(index)]].keys.push_back(flags[0] == 'K');
        }
    }
    return streams;
}

/// The byte ranges of a list of (pos, size), merged.
std::vector<std::pair<uint64_t, uint64_t>> ranges(std::vector<std::pair<uint64_t, uint64_t>> list)
{
    // Merging looks only at the last range, so the list has to be in order of position. (0,4),
    // (4,4), (20,8) become 0..8 and 20..28: touching ranges join, and the max keeps a range that
    // lies inside the one before from shortening it.
    std::sort(list.begin(), list.end());
    std::vector<std::pair<uint64_t, uint64_t>> out;
    for (const auto& [pos, size] : list) {
        if (!out.empty() && out.back().second >= pos)
            out.back().second = std::max(out.back().second, pos + size);
        else
            out.emplace_back(pos, pos + size);
    }
    return out;
}

// The frame parser for one sample description, set up for its track. track is the index in the
// file, not the track id. The result is null when the description is in neither table or the
// factory has no parser for its format; callers must check.
std::shared_ptr<FrameParser> parserOf(const std::shared_ptr<LogicalFile>& file, uint16_t track,
                                      uint16_t description, Utils::DataView* view)
{
    const auto t = file->track(track);
    std::shared_ptr<FrameParser> parser;
    if (auto v = t->FVideoSampleDescriptions.find(description); v != t->FVideoSampleDescriptions.end())
        parser = createVideoFrameParser(view, v->second.Format);
    else if (auto a = t->FAudioSampleDescriptions.find(description); a != t->FAudioSampleDescriptions.end())
        parser = createAudioFrameParser(view, a->second.Format);
    if (parser)
        parser->setup(file, track, description);
    return parser;
}

TEST(QuickTimeMovieStructure, TracksAndSamplesBesideFfprobe)
{
    // Has to come before the loop: with no generated movies the list is empty, and the test would
    // pass without having checked anything.
    KX_REQUIRE_FIXTURE(generatedMovies());
    for (const fs::path& movie : movies()) {
        SCOPED_TRACE(movie.filename().string());
        TestView view(readFile(movie), 512, 1 << 20);
        view.FBytes.resize(fs::file_size(movie));
        const std::shared_ptr<LogicalFile> file = readMovie(view);
        ASSERT_TRUE(file->hasMoovAndMediaData());
        // The sample collection is created here and read through samples() below, so a failure
        // ends the test at once.
        ASSERT_TRUE(file->createSampleCollection());
        const std::map<uint32_t, Stream> streams = probe(movie);

        // Samples by track index, in the order the collection gives them. The comparison for
        // varying sizes below goes entry by entry, so this order matters.
        std::map<uint16_t, std::vector<std::pair<uint64_t, uint64_t>>> collected;
        for (const auto& [offset, spec] : file->samples()->allSamples())
            collected[spec.TrackIndex].emplace_back(offset, spec.Size);

        for (size_t i = 0; i < file->trackCount(); ++i) {
            const auto track = file->track(i);
            SCOPED_TRACE("track id " + std::to_string(track->FTrackId));
            // Tracks are matched by id, since ffprobe's stream index need not be the track index
            // used here.
            const auto it = streams.find(track->FTrackId);
            ASSERT_NE(it, streams.end());
            const Stream& stream = it->second;
            std::string tag;
            if (!track->FVideoSampleDescriptions.empty())
                tag = track->FVideoSampleDescriptions.begin()->second.FormatCode;
            if (!track->FAudioSampleDescriptions.empty())
                tag = track->FAudioSampleDescriptions.begin()->second.FormatCode;
            if (!tag.empty()) {
                EXPECT_EQ(tag, stream.tag);
            }
            if (track->FTrackHandler == mthVideo) {
                // Track dimensions are 16.16 fixed point: a width of 640 is stored as 41943040,
                // and the shift by 16 gives 640 back.
                EXPECT_EQ(std::to_string(track->FWidth >> 16), stream.width);
                EXPECT_EQ(std::to_string(track->FHeight >> 16), stream.height);
                // The sync samples, which decoding may begin at.
                std::vector<bool> sync;
                // Sync sample numbers start at 1, hence n from 1 to the packet count. A track
                // without a sync table counts each sample as a sync sample. The binary search
                // relies on FSyncSamples being in ascending order.
                for (uint32_t n = 1; n <= stream.keys.size(); ++n) {
                    sync.push_back(!track->FHasSyncSamples ||
                                   std::binary_search(track->FSyncSamples.begin(), track->FSyncSamples.end(), n));
                }
                EXPECT_EQ(sync, stream.keys);
            }
            // The decoder configuration of the formats the reassembly decodes: the payload of
            // avcC, the AAC configuration of esds.
            if (FrameDecoder::codecOf(tag) != FrameDecoder::ECodec::None) {
                const std::vector<uint8_t>& config = !track->FVideoSampleDescriptions.empty()
                                                         ? track->FVideoSampleDescriptions.begin()->second.DecoderConfig
                                                         : track->FAudioSampleDescriptions.begin()->second.DecoderConfig;
                EXPECT_EQ(config.size(), stream.extradata) << tag;
            }
            EXPECT_EQ("1/" + std::to_string(track->FTimeScale), stream.timeBase);

            const SampleSizes& sizes = track->FSampleSizes;
            if (sizes.isFixed() && sizes.FFixedSize <= 4) {
                // count() is used because operator[] would create an empty entry for the track.
                EXPECT_EQ(collected.count(uint16_t(i)), 0u) << "constant sizes of 4 bytes or less are skipped";
                continue;
            }
            if (sizes.isFixed()) {
                // ffprobe may put many fixed-size samples into one packet, so single entries
                // cannot be compared. Merged ranges can: samples of 6 bytes at 100, 106 and 112
                // and one packet of 18 bytes at 100 both give 100..118.
                EXPECT_EQ(ranges(collected[uint16_t(i)]), ranges(stream.packets));
            } else {
                const auto& ours = collected[uint16_t(i)];
                EXPECT_EQ(ours.size(), stream.packets.size());
                // The form with both end iterators stops at the shorter list, so lists of
                // different length are not read past their end; they count as equal only if both
                // ends are reached.
                const auto mismatch = std::mismatch(ours.begin(), ours.end(), stream.packets.begin(), stream.packets.end());
                EXPECT_TRUE(mismatch.first == ours.end() && mismatch.second == stream.packets.end())
                    << "first difference at sample " << (mismatch.first - ours.begin());
            }
        }
    }
}

TEST(QuickTimeMovieStructure, EverySamplePassesItsFrameCheckAndShiftedOnesRarely)
{
    KX_REQUIRE_FIXTURE(generatedMovies());
    // Counts over all movies together, so the limit at the end applies to a format as a whole and
    // not to a single file.
    std::map<std::string, std::pair<uint64_t, uint64_t>> shifted;  // format -> (accepted, tried)
    for (const fs::path& movie : movies()) {
        SCOPED_TRACE(movie.filename().string());
        TestView view(readFile(movie), 512, 1 << 20);
        view.FBytes.resize(fs::file_size(movie));
        const std::shared_ptr<LogicalFile> file = readMovie(view);
        ASSERT_TRUE(file->createSampleCollection());
        // One parser per track and sample description, reused for all its samples. A null result
        // is stored as well, so a format without a parser is looked up only once.
        std::map<std::pair<uint16_t, uint16_t>, std::shared_ptr<FrameParser>> parsers;
        for (const auto& [offset, spec] : file->samples()->allSamples()) {
            const auto key = std::make_pair(spec.TrackIndex, spec.DescriptionIndex);
            if (!parsers.count(key))
                parsers[key] = parserOf(file, spec.TrackIndex, spec.DescriptionIndex, &view);
            FrameParser* parser = parsers[key].get();
            if (!parser)
                continue;
            // AAC is what remains when the parser is neither of the two video types; another
            // parser type would be counted as AAC here and fail its score check.
            const std::string format = dynamic_cast<VideoFrameParserAvc1*>(parser)   ? "AVC"
                                       : dynamic_cast<VideoFrameParserJpeg*>(parser) ? "JPEG"
                                                                                      : "AAC";
            FrameInfo frame{offset, spec.Size, 0, 0, 0};
            uint32_t score = 0;
            EXPECT_TRUE(parser->examineFrame(frame, &score)) << format << " at " << offset;
            // The scores a true sample may get: exactly 3 for JPEG, exactly 1 for AAC, and for AVC
            // a multiple of 4 from 4 upwards, or 5 or 11. A score of 0 or 6 for AVC fails.
            const bool scored = format == "JPEG"  ? score == 3
                                : format == "AAC" ? score == 1
                                                  : (score >= 4 && score % 4 == 0) || score == 5 || score == 11;
            EXPECT_TRUE(scored) << format << " scored " << score;
            // The same size is tried at 4096 to 262144 bytes further on, each time counted from
            // the true offset. A shifted place may lie beyond the end of the movie; it still
            // counts as tried.
            for (uint64_t k = 1; k <= 64; ++k) {
                frame.OffsetInSource = offset + k * 4096;
                shifted[format].second++;
                shifted[format].first += parser->examineFrame(frame) ? 1 : 0;
            }
        }
    }
    for (const auto& [format, counts] : shifted) {
        // An entry exists only once a shift was tried, so the divisor is not zero.
        const double rate = double(counts.first) / double(counts.second);
        std::printf("%s shifted by 1-64 x 4096: %llu of %llu accepted (%.2f%%)\n", format.c_str(),
                    (unsigned long long)counts.first, (unsigned long long)counts.second, rate * 100);
        // For AAC the rate is only printed. For the other formats at most 1% may pass, for example
        // 64 of 6400 tries.
        if (format != "AAC") {
            EXPECT_LE(rate, 0.01) << format;
        }
    }
}

}  // namespace KxQuickTimeMovieStructureTest
