/*
 * Runs a streaming compressor and decompressor against zlib itself and the gzip tool. Both take
 * input through write() and queue output that available() counts and read() removes; flush() and
 * finish() push out what is still held back. The two are not a pair: the compressor produces
 * gzip-wrapped data, the decompressor accepts zlib-wrapped data, so each is checked against an
 * outside counterpart. Besides matching content, the tests pin how pieces may be split, the output
 * limit, and what remains usable after an error.
 */
#include "Compress/ZLibCompressor.h"
#include "Compress/ZLibDecompressor.h"

#include "KxTest/TestEnv.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using Compress::ZLibCompressor;
using Compress::ZLibDecompressor;
using ErrorCodes::EResult;

namespace
{

using Bytes = std::vector<uint8_t>;

// Text-like data with some repetition, so that it compresses but not to nothing.
Bytes sampleData(std::size_t size, uint32_t seed = 1)
{
    // A fixed seed gives the same bytes in every run, so a failure can be repeated. Plain
    // remainders are used because the results of the standard distributions may differ between
    // libraries.
    std::mt19937 random(seed);
    static const char* const words[] = {"photo ", "card ", "cluster ", "sector ", "JPEG ", "\n", "0x1F ", "DCIM/"};
    Bytes data;
    while (data.size() < size)
    {
        const std::string word = words[random() % std::size(words)];
        data.insert(data.end(), word.begin(), word.end());
        if (random() % 7 == 0)
            data.push_back(static_cast<uint8_t>(random()));
    }
    // The last word may overshoot the wanted size; this cuts it back.
    data.resize(size);
    return data;
}

// zlib-wrapped data, made by zlib's own one-shot compressor.
Bytes zlibCompress(const Bytes& data)
{
    // compressBound gives the worst case, so the one-shot call cannot run out of room. The call
    // then replaces size with the real length, and the buffer is cut to it.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 6), Z_OK);
    out.resize(size);
    return out;
}

Bytes readAll(Compress::Decompressor& decompressor)
{
    // Sized from what is queued at this moment, so one read empties the queue; with nothing queued
    // it is a read of zero bytes that still has to succeed.
    Bytes out(decompressor.available());
    uint32_t delivered = 0;
    EXPECT_EQ(decompressor.read(out.data(), static_cast<uint32_t>(out.size()), &delivered), ErrorCodes::resOK);
    out.resize(delivered);
    return out;
}

Bytes readAll(Compress::Compressor& compressor)
{
    Bytes out(compressor.available());
    uint32_t delivered = 0;
    EXPECT_EQ(compressor.read(out.data(), static_cast<uint32_t>(out.size()), &delivered), ErrorCodes::resOK);
    out.resize(delivered);
    return out;
}

// Inflates gzip-wrapped data with zlib directly, for what a flush must make readable.
Bytes gunzipPrefix(const Bytes& gzip, std::size_t expected)
{
    z_stream stream{};
    // 31 is the largest window, 15 bits, plus 16, which tells zlib to expect a gzip wrapper.
    EXPECT_EQ(inflateInit2(&stream, 31), Z_OK);
    // The spare bytes let surplus output show up as a mismatch, and they keep the buffer from
    // being empty when nothing is expected.
    Bytes out(expected + 16);
    stream.next_in = const_cast<Bytef*>(gzip.data());
    stream.avail_in = static_cast<uInt>(gzip.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&stream, Z_SYNC_FLUSH);
    // Data that ends after a flush has no trailer yet, so the end of the stream is not required
    // here. Callers judge by the bytes that came out.
    EXPECT_TRUE(result == Z_OK || result == Z_STREAM_END || result == Z_BUF_ERROR) << result;
    out.resize(out.size() - stream.avail_out);
    inflateEnd(&stream);
    return out;
}

}  // namespace

TEST(ZLibDecompressor, WholeAndByteByByteGiveTheSameOutput)
{
    // Sizes on and next to 4096 and 8192 catch errors where output exactly fills a power-of-two
    // buffer or misses it by one. Size 0 still makes a real stream with header and trailer.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{100}, std::size_t{4096},
                                   std::size_t{8192}, std::size_t{4095}, std::size_t{4097}, std::size_t{300000}})
    {
        const Bytes data = sampleData(size);
        const Bytes compressed = zlibCompress(data);

        ZLibDecompressor whole;
        ASSERT_EQ(whole.write(compressed.data(), static_cast<uint32_t>(compressed.size())), ErrorCodes::resOK);
        EXPECT_EQ(readAll(whole), data) << size;
        EXPECT_TRUE(whole.isStreamEnd());

        ZLibDecompressor bytewise;
        Bytes collected;
        for (const uint8_t byte : compressed)
        {
            ASSERT_EQ(bytewise.write(&byte, 1), ErrorCodes::resOK);
            // Reading after each byte mixes reads with writes; many of these reads get nothing,
            // because a single byte often completes no output.
            const Bytes part = readAll(bytewise);
            collected.insert(collected.end(), part.begin(), part.end());
        }
        EXPECT_EQ(collected, data) << size;
    }
}

TEST(ZLibDecompressor, HighlyCompressedInputLeavesNoOutputBehind)
{
    // A few hundred bytes of input expand far beyond one output step, and all of it arrives
    // in one write: inflate must be called again after its input is used up.
    const Bytes zeros(1 << 20, 0);
    const Bytes compressed = zlibCompress(zeros);
    // Guards the premise of the test: if the input were larger, the output would no longer be
    // forced out of so few bytes.
    ASSERT_LT(compressed.size(), 4096u);
    ZLibDecompressor decompressor;
    ASSERT_EQ(decompressor.write(compressed.data(), static_cast<uint32_t>(compressed.size())), ErrorCodes::resOK);
    EXPECT_EQ(decompressor.available(), zeros.size());
    EXPECT_EQ(readAll(decompressor), zeros);
}

// What zlib can decode from a prefix of a stream when it has all the room it wants.
std::size_t decodableFromPrefix(const Bytes& compressed, std::size_t prefix, std::size_t total)
{
    z_stream stream{};
    EXPECT_EQ(inflateInit(&stream), Z_OK);
    // One byte more than the full data, so zlib is never held up by a full buffer and what it
    // produces depends on the input alone.
    Bytes out(total + 1);
    stream.next_in = const_cast<Bytef*>(compressed.data());
    stream.avail_in = static_cast<uInt>(prefix);
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    // The result code is left unchecked, as a prefix normally ends in the middle of the stream;
    // the byte count is what matters.
    inflate(&stream, Z_NO_FLUSH);
    const std::size_t produced = out.size() - stream.avail_out;
    inflateEnd(&stream);
    return produced;
}

TEST(ZLibDecompressor, EveryWriteDeliversAllItCanDecode)
{
    // Long runs with some noise: a few input bytes can stand for kilobytes of output, so a
    // write may end while zlib still holds output for a full step.
    Bytes data;
    std::mt19937 random(7);
    while (data.size() < 96 * 1024)
    {
        // Runs of up to 8999 equal bytes pack into a few bits, while the random bytes after them
        // end the run and vary where the codes fall.
        data.insert(data.end(), random() % 9000, static_cast<uint8_t>(random() % 3));
        for (int i = 0; i < 5; ++i)
            data.push_back(static_cast<uint8_t>(random()));
    }
    const Bytes compressed = zlibCompress(data);
    // Tries every cut that leaves both parts non-empty, with a new decompressor for each. The
    // first check catches output held back at the cut, the second catches bytes lost or doubled
    // when the stream goes on.
    for (std::size_t split = 1; split < compressed.size(); ++split)
    {
        ZLibDecompressor decompressor;
        ASSERT_EQ(decompressor.write(compressed.data(), static_cast<uint32_t>(split)), ErrorCodes::resOK);
        ASSERT_EQ(decompressor.totalOutput(), decodableFromPrefix(compressed, split, data.size())) << split;
        ASSERT_EQ(decompressor.write(compressed.data() + split, static_cast<uint32_t>(compressed.size() - split)),
                  ErrorCodes::resOK);
        ASSERT_EQ(readAll(decompressor), data) << split;
    }
}

TEST(ZLibDecompressor, StopsAtTheOutputLimit)
{
    const Bytes bomb(64 << 20, 0);
    const Bytes compressed = zlibCompress(bomb);
    // The limit is 1 MiB for a stream that expands to 64 MiB. Output up to the limit stays
    // readable, and the error persists: a later flush reports it again.
    ZLibDecompressor decompressor(1 << 20);
    EXPECT_EQ(decompressor.write(compressed.data(), static_cast<uint32_t>(compressed.size())), ErrorCodes::resOutOfBounds);
    EXPECT_EQ(decompressor.available(), 1u << 20);
    EXPECT_EQ(decompressor.totalOutput(), 1u << 20);
    EXPECT_EQ(decompressor.flush(), ErrorCodes::resOutOfBounds);

    // A stream of exactly the limit is complete, not cut.
    const Bytes data = sampleData(10000);
    const Bytes exact = zlibCompress(data);
    // The limit equals the data size, so the decompressor has to see that the stream ends there
    // before it treats the full count as an overrun.
    ZLibDecompressor fits(data.size());
    EXPECT_EQ(fits.write(exact.data(), static_cast<uint32_t>(exact.size())), ErrorCodes::resOK);
    EXPECT_TRUE(fits.isStreamEnd());
    EXPECT_EQ(readAll(fits), data);
}

TEST(ZLibDecompressor, RejectsDataThatIsNotAZlibStream)
{
    ZLibCompressor compressor;
    const Bytes data = sampleData(20000);
    ASSERT_EQ(compressor.write(data.data(), static_cast<uint32_t>(data.size())), ErrorCodes::resOK);
    ASSERT_EQ(compressor.finish(), ErrorCodes::resOK);
    const Bytes gzip = readAll(compressor);

    ZLibDecompressor decompressor;
    // A zlib header has 8, for deflate, in the low four bits of its first byte; gzip starts with
    // 0x1f, where they are 15, so the data is refused at once. This first call names the bad
    // input, and later calls answer resInternalError because the object stays failed.
    EXPECT_EQ(decompressor.write(gzip.data(), static_cast<uint32_t>(gzip.size())), ErrorCodes::resInvalidParameter);
    uint32_t delivered = 7;
    uint8_t byte = 0;
    EXPECT_EQ(decompressor.read(&byte, 1, &delivered), ErrorCodes::resInternalError);
    EXPECT_EQ(delivered, 0u);
    EXPECT_EQ(decompressor.write(gzip.data(), 1), ErrorCodes::resInternalError);
    EXPECT_EQ(decompressor.flush(), ErrorCodes::resInternalError);

    // A stream that breaks later keeps what it produced before the damage.
    Bytes damaged = zlibCompress(sampleData(200000));
    // XOR with a non-zero value changes each of the 64 bytes. The damage sits in the middle, so a
    // good part of the stream can be decoded before it.
    for (std::size_t i = damaged.size() / 2; i < damaged.size() / 2 + 64; ++i)
        damaged[i] ^= 0x5a;
    ZLibDecompressor partial;
    EXPECT_EQ(partial.write(damaged.data(), static_cast<uint32_t>(damaged.size())), ErrorCodes::resInvalidParameter);
    EXPECT_GT(partial.available(), 0u);
}

TEST(ZLibDecompressor, ReadsSkipsAndIgnoresInputAfterTheEnd)
{
    const Bytes data = sampleData(5000);
    const Bytes compressed = zlibCompress(data);
    ZLibDecompressor decompressor;
    ASSERT_EQ(decompressor.write(compressed.data(), static_cast<uint32_t>(compressed.size())), ErrorCodes::resOK);
    // Bytes after the end of the stream are accepted and dropped, so the available count below is
    // still that of the data alone.
    ASSERT_EQ(decompressor.write("trailing", 8), ErrorCodes::resOK);
    EXPECT_EQ(decompressor.finish(), ErrorCodes::resOK);
    EXPECT_EQ(decompressor.available(), data.size());

    decompressor.skip(1000);
    Bytes first(10);
    uint32_t delivered = 0;
    ASSERT_EQ(decompressor.read(first.data(), 10, &delivered), ErrorCodes::resOK);
    EXPECT_EQ(delivered, 10u);
    EXPECT_EQ(first, Bytes(data.begin() + 1000, data.begin() + 1010));

    Bytes rest(10000);
    ASSERT_EQ(decompressor.read(rest.data(), 10000, &delivered), ErrorCodes::resOK);
    // A short read is no error: 1000 bytes were skipped and 10 read, so 3990 of the 10000 asked
    // for are delivered. The next read finds nothing and succeeds with 0.
    EXPECT_EQ(delivered, data.size() - 1010);
    ASSERT_EQ(decompressor.read(rest.data(), 10000, &delivered), ErrorCodes::resOK);
    EXPECT_EQ(delivered, 0u);
    EXPECT_EQ(decompressor.write(nullptr, 0), ErrorCodes::resOK);
}

TEST(ZLibCompressor, FlushMakesEverythingSoFarReadable)
{
    ZLibCompressor compressor;
    const Bytes first = sampleData(30000, 2);
    ASSERT_EQ(compressor.write(first.data(), static_cast<uint32_t>(first.size())), ErrorCodes::resOK);
    ASSERT_EQ(compressor.flush(), ErrorCodes::resOK);
    ASSERT_EQ(compressor.flush(), ErrorCodes::resOK);  // a second flush in a row is harmless
    const Bytes flushed = readAll(compressor);
    // The flushed part can be decoded without the rest of the stream, though finish() has not yet
    // written the trailer.
    EXPECT_EQ(gunzipPrefix(flushed, first.size()), first);

    const Bytes second = sampleData(1000, 3);
    ASSERT_EQ(compressor.write(second.data(), static_cast<uint32_t>(second.size())), ErrorCodes::resOK);
    ASSERT_EQ(compressor.finish(), ErrorCodes::resOK);
    // Reading does not restart the stream: the flushed bytes and the tail form one gzip member
    // only when joined in this order.
    Bytes all = flushed;
    const Bytes tail = readAll(compressor);
    all.insert(all.end(), tail.begin(), tail.end());
    Bytes expected = first;
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(gunzipPrefix(all, expected.size()), expected);
}

TEST(ZLibCompressor, OutputIsAGzipMemberThatGzipAccepts)
{
    KX_REQUIRE_TOOL("gzip");
    const Bytes data = sampleData(1 << 20, 4);
    ZLibCompressor compressor;
    // Written in uneven pieces, read while it is being produced.
    Bytes gzip;
    std::size_t offset = 0;
    for (uint32_t piece = 1; offset < data.size(); piece = piece * 3 + 1)
    {
        // The pieces run 1, 4, 13, 40 and so on; the remainder keeps them below 70000 and the
        // minimum trims the last one to what is left. Unsigned wrap-around of piece would do no
        // harm, since only its remainder is used.
        const uint32_t n = static_cast<uint32_t>(std::min<std::size_t>(piece % 70000, data.size() - offset));
        ASSERT_EQ(compressor.write(data.data() + offset, n), ErrorCodes::resOK);
        offset += n;
        const Bytes part = readAll(compressor);
        gzip.insert(gzip.end(), part.begin(), part.end());
    }
    ASSERT_EQ(compressor.finish(), ErrorCodes::resOK);
    const Bytes tail = readAll(compressor);
    gzip.insert(gzip.end(), tail.begin(), tail.end());
    // A gzip member has at least a 10-byte header and an 8-byte trailer; the next two checks look
    // at its fixed first bytes.
    ASSERT_GE(gzip.size(), 18u);
    EXPECT_EQ(gzip[0], 0x1f);
    EXPECT_EQ(gzip[1], 0x8b);

    const auto dir = KxTest::workDir() / "zlib-gzip";
    std::filesystem::create_directories(dir);
    const auto packed = dir / "data.gz";
    const auto plain = dir / "data.bin";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // gzip opens the file.
    std::ofstream(packed, std::ios::binary).write(reinterpret_cast<const char*>(gzip.data()),
                                                  static_cast<std::streamsize>(gzip.size()));
    const auto test = KxTest::runCommand("gzip -t " + KxTest::shellQuote(packed.string()));
    EXPECT_EQ(test.FExitCode, 0) << test.FOutput;
    // Unpacking to standard output leaves the packed file in place, and the shell redirects the
    // result into the plain file.
    const auto unpack = KxTest::runCommand("gzip -dc " + KxTest::shellQuote(packed.string()) + " > " +
                                           KxTest::shellQuote(plain.string()));
    ASSERT_EQ(unpack.FExitCode, 0) << unpack.FOutput;
    std::ifstream in(plain, std::ios::binary);
    // Stream buffer iterators deliver raw bytes without skipping white space. The extra
    // parentheses keep the line from being parsed as a function declaration.
    const Bytes unpacked((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(unpacked, data);
}

TEST(ZLibCompressor, EmptyInputAndReadsBeyondWhatIsThere)
{
    ZLibCompressor compressor;
    EXPECT_EQ(compressor.write(nullptr, 0), ErrorCodes::resOK);
    // Writing nothing queues nothing, not even the gzip header.
    EXPECT_EQ(compressor.available(), 0u);
    uint8_t buffer[4];
    uint32_t delivered = 9;
    EXPECT_EQ(compressor.read(buffer, sizeof buffer, &delivered), ErrorCodes::resOK);
    EXPECT_EQ(delivered, 0u);
    ASSERT_EQ(compressor.finish(), ErrorCodes::resOK);
    const Bytes gzip = readAll(compressor);
    EXPECT_EQ(gunzipPrefix(gzip, 0), Bytes());
    // 10 bytes of header, 2 for the empty block and 8 of trailer make 20.
    EXPECT_GE(gzip.size(), 20u);  // header, empty final block, trailer
}
