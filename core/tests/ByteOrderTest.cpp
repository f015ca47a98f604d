/*
 * Checks the helpers that convert integers and floating-point values between memory and a given
 * byte order, and the ByteReader that adds bounds to such reads. The helpers get a bare pointer,
 * so the caller answers for the length. A ByteReader read that does not fit gives 0 and sets a
 * flag that stays set, so a caller can read several fields and test failed() once at the end.
 */
#include "Utils/ByteOrder.h"
#include "Utils/ByteReader.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(ByteOrder, ReadsUnalignedFieldsInBothOrders)
{
    // One byte of offset makes every read unaligned.
    const uint8_t raw[] = {0xEE, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    const uint8_t* p = raw + 1;
    EXPECT_EQ(Utils::fromBigEndian16(p), 0x0123u);
    EXPECT_EQ(Utils::fromBigEndian32(p), 0x01234567u);
    EXPECT_EQ(Utils::fromBigEndian64(p), 0x0123456789ABCDEFull);
    EXPECT_EQ(Utils::readBigEndian64(p), 0x0123456789ABCDEFull);
    EXPECT_EQ(Utils::fromLittleEndian16(p), 0x2301u);
    EXPECT_EQ(Utils::fromLittleEndian32(p), 0x67452301u);
    EXPECT_EQ(Utils::fromLittleEndian64(p), 0xEFCDAB8967452301ull);
}

TEST(ByteOrder, WritersAreTheReadersInverse)
{
    uint8_t buffer[9] = {};
    Utils::toBigEndian64(0x0102030405060708ull, buffer + 1);
    EXPECT_EQ(buffer[1], 1);
    EXPECT_EQ(buffer[8], 8);
    // Bytes 1 to 4 are overwritten, the least significant one, D4, first.
    Utils::toLittleEndian32(0xA1B2C3D4u, buffer + 1);
    EXPECT_EQ(buffer[1], 0xD4);
    EXPECT_EQ(Utils::fromLittleEndian32(buffer + 1), 0xA1B2C3D4u);
    Utils::toBigEndian16(0xBEEF, buffer);
    EXPECT_EQ(Utils::fromBigEndian16(buffer), 0xBEEFu);
    Utils::toLittleEndian64(0x1122334455667788ull, buffer + 1);
    EXPECT_EQ(Utils::fromLittleEndian64(buffer + 1), 0x1122334455667788ull);
    Utils::toLittleEndian16(0x1234, buffer);
    EXPECT_EQ(Utils::fromLittleEndian16(buffer), 0x1234u);
}

TEST(ByteOrder, FloatingPointBitPatterns)
{
    // 1.5 as IEEE single 0x3FC00000 and double 0x3FF8000000000000, most significant first.
    const uint8_t single[] = {0x3F, 0xC0, 0x00, 0x00};
    const uint8_t dbl[] = {0x3F, 0xF8, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Utils::fromBigEndianFloat(single), 1.5f);
    EXPECT_EQ(Utils::fromBigEndianDouble(dbl), 1.5);
    uint8_t out[8];
    Utils::toBigEndianFloat(-2.25f, out);
    EXPECT_EQ(Utils::fromBigEndianFloat(out), -2.25f);
    Utils::toBigEndianDouble(1.5, out);
    // The bytes are compared with the known pattern because a round trip would hide an error made
    // by writer and reader alike.
    EXPECT_EQ(std::memcmp(out, dbl, 8), 0);
}

TEST(ByteReader, FailureIsStickyAndReadsNothingOutside)
{
    const uint8_t raw[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    Utils::ByteReader r(raw, sizeof raw);
    EXPECT_EQ(r.readU16BE(), 0x0102u);
    // Continues after the two bytes already read: 03 04 05 06, least significant first. That uses
    // up all six.
    EXPECT_EQ(r.readU32LE(), 0x06050403u);
    EXPECT_FALSE(r.failed());
    EXPECT_EQ(r.remaining(), 0u);
    EXPECT_EQ(r.readU8(), 0u);  // past the end: 0 and failed
    EXPECT_TRUE(r.failed());
    r.seek(0);
    EXPECT_TRUE(r.failed());  // stays failed
    // The flag does not block later reads: after the seek, the first byte is delivered again.
    EXPECT_EQ(r.readU8(), 1u);

    Utils::ByteReader s(raw, sizeof raw);
    s.skip(5);
    EXPECT_EQ(s.readU16LE(), 0u);  // only one byte left: nothing is read
    EXPECT_TRUE(s.failed());
    // A read that fails does not move the position.
    EXPECT_EQ(s.position(), 5u);

    Utils::ByteReader t(raw, sizeof raw);
    // Offset 2 plus 4 bytes ends exactly at the end of the data, which is still allowed.
    EXPECT_EQ(t.u32BEAt(2), 0x03040506u);
    EXPECT_EQ(t.u16LEAt(4), 0x0605u);
    EXPECT_FALSE(t.failed());
    EXPECT_EQ(t.u64LEAt(0), 0u);  // needs 8 of 6 bytes
    EXPECT_TRUE(t.failed());
    Utils::ByteReader u(raw, sizeof raw);
    // Offset plus one wraps to 0, so comparing that sum with the size would accept the read.
    EXPECT_EQ(u.u8At(~size_t(0)), 0u);  // an offset that would wrap
    EXPECT_TRUE(u.failed());
}

TEST(ByteReader, WindowsCannotReadOutsideTheirRange)
{
    const uint8_t raw[] = {1, 2, 3, 4, 5, 6, 7, 8};
    Utils::ByteReader r(raw, sizeof raw);
    Utils::ByteReader w = r.window(2, 4);
    EXPECT_EQ(w.size(), 4u);
    EXPECT_EQ(w.readU32BE(), 0x03040506u);
    // The array goes on with 7 here, but the window ends after 6, so the read fails.
    EXPECT_EQ(w.readU8(), 0u);
    EXPECT_TRUE(w.failed());
    EXPECT_FALSE(r.failed());  // the parent is not affected by its window's failure

    // 6 + 3 goes past the 8 bytes. A window that does not fit is the parent's own failed request,
    // so both readers are marked.
    Utils::ByteReader bad = r.window(6, 3);
    EXPECT_TRUE(bad.failed());
    EXPECT_EQ(bad.size(), 0u);
    EXPECT_TRUE(r.failed());
    // A null pointer makes the reader empty whatever size is passed with it.
    Utils::ByteReader empty(nullptr, 10);
    EXPECT_EQ(empty.size(), 0u);
    EXPECT_EQ(empty.readBytes(1), nullptr);
}
