/*
 * Checks the conversions of a time kept as microseconds since 1970: to and from calendar fields,
 * from file times, and to text. Months count from 0 in the fields but from 1 in the text, and
 * smaller units are cut, not rounded. The parameterized tests run the local conversions in two
 * zones and check that a refused date leaves the object as it was.
 */
#include "Utils/Time.h"

#include "KxTest/LogCapture.h"

#include <gtest/gtest.h>

using Utils::DateTimeFields;
using Utils::Time;

namespace
{

// The month is 0 to 11. The weekday is left at its default, since the conversions tested here work
// it out from the date.
DateTimeFields makeFields(int year, int month, int day, int hour, int minute, int second, int ms)
{
    DateTimeFields fields;
    fields.year = year;
    fields.month = month;
    fields.day = day;
    fields.hour = hour;
    fields.minute = minute;
    fields.second = second;
    fields.millisecond = ms;
    return fields;
}

// 2016-03-07 14:05:09.042 UTC
constexpr uint64_t kMarch2016US = 1457359509042000ULL;

}  // namespace

TEST(Time, FormatsFieldsWithAndWithoutDateAndMillis)
{
    const DateTimeFields fields = makeFields(2016, 2, 7, 14, 5, 9, 42);
    EXPECT_EQ(Utils::formatDateTimeFields(fields, true, true), "2016/03/07 14:05:09.042");
    EXPECT_EQ(Utils::formatDateTimeFields(fields, false, true), "14:05:09.042");
    EXPECT_EQ(Utils::formatDateTimeFields(fields, true, false), "2016/03/07 14:05:09");
    EXPECT_EQ(Utils::formatDateTimeFields(fields, false, false), "14:05:09");
    // Default fields are all zero. The month still prints as 01 because one is added for the text,
    // while the day prints as stored.
    EXPECT_EQ(Utils::formatDateTimeFields(DateTimeFields{}, true, false), "0000/01/00 00:00:00");
}

TEST(Time, SplitsIntoUtcFields)
{
    const DateTimeFields epoch = Time().toUTC();
    EXPECT_EQ(epoch.year, 1970);
    EXPECT_EQ(epoch.month, 0);
    EXPECT_EQ(epoch.day, 1);
    // Weekdays count from Sunday as 0, so the first day of 1970, a Thursday, is 4.
    EXPECT_EQ(epoch.weekday, 4);
    EXPECT_EQ(Time().formatUTC(false), "1970/01/01 00:00:00");

    EXPECT_EQ(Time::fromUnixTimeUS(1500).toUTC().millisecond, 1);
    // 999999 us is 999 ms and a rest that is cut; rounding would have carried into the next
    // second.
    const DateTimeFields almostOne = Time::fromUnixTimeUS(999999).toUTC();
    EXPECT_EQ(almostOne.millisecond, 999);
    EXPECT_EQ(almostOne.second, 0);

    const Time march = Time::fromUnixTimeUS(kMarch2016US);
    EXPECT_EQ(march.formatUTC(true), "2016/03/07 14:05:09.042");
    EXPECT_EQ(march.toUTC().weekday, 1);  // a Monday
    EXPECT_EQ(Time(1457359509042ULL).unixTimeUS(), kMarch2016US);  // from milliseconds
}

TEST(Time, ConvertsFileTimes)
{
    // File times count 100 ns units from 1601, and this constant is their value at 1970. Ten units
    // make a microsecond, so base + 19 gives 19 / 10 = 1. Anything below base gives 0, where an
    // unsigned subtraction would wrap to a huge time.
    const uint64_t base = Time::kFileTimeTo1970;
    const struct { uint64_t fileTime; uint64_t unixUS; } cases[] = {
        {0, 0},
        {1, 0},              // 1601: before 1970 has no representation, no wrap-around
        {base - 10, 0},      // one microsecond before 1970
        {base, 0},
        {base + 10, 1},
        {base + 19, 1},      // 100 ns units are cut to whole microseconds
        {base + kMarch2016US * 10, kMarch2016US},
        {UINT64_MAX, (UINT64_MAX - base) / 10},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Time::fromFileTime(c.fileTime).unixTimeUS(), c.unixUS) << c.fileTime;
}

TEST(Time, NowIsCurrentUtc)
{
    const Time before = Time::now();
    // Read between the two calls. The C library gives whole seconds, so a difference of one is
    // allowed for a second that turns in between.
    const std::time_t wall = std::time(nullptr);
    const Time after = Time::now();
    EXPECT_LE(before, after);
    const int64_t difference = static_cast<int64_t>(after.unixTimeUS() / 1000000) - wall;
    EXPECT_LE(std::llabs(difference), 1);
}

// The parameter is a zone name. UTC makes local and UTC fields equal, while Berlin shows a
// conversion that leaves out the offset or applies it the wrong way.
class TimeInZone : public ::testing::TestWithParam<const char*>
{
};

TEST_P(TimeInZone, LocalFieldsRoundTrip)
{
    KxLogTest::ScopedTimeZone zone(GetParam());
    const bool berlin = std::string(GetParam()) == "Europe/Berlin";

    // Summer: Berlin is on daylight-saving time (UTC+2); the C library decides that.
    Time summer;
    ASSERT_TRUE(summer.setFromLocal(makeFields(2016, 6, 1, 12, 0, 0, 250)));
    EXPECT_EQ(summer.formatUTC(true), berlin ? "2016/07/01 10:00:00.250" : "2016/07/01 12:00:00.250");
    EXPECT_EQ(summer.formatLocal(true, true), "2016/07/01 12:00:00.250");

    // Winter: UTC+1.
    Time winter;
    ASSERT_TRUE(winter.setFromLocal(makeFields(2016, 0, 15, 12, 30, 5, 0)));
    EXPECT_EQ(winter.formatUTC(false), berlin ? "2016/01/15 11:30:05" : "2016/01/15 12:30:05");
    const DateTimeFields local = winter.toLocal();
    EXPECT_EQ(local.hour, 12);
    EXPECT_EQ(local.minute, 30);
    EXPECT_EQ(local.weekday, 5);  // a Friday

    // Early March is still winter time in Berlin, one hour ahead, so 14:05 UTC reads 15:05. The
    // first argument leaves out the date.
    EXPECT_EQ(Time::fromUnixTimeUS(kMarch2016US).formatLocal(false, true),
              berlin ? "15:05:09.042" : "14:05:09.042");
}

TEST_P(TimeInZone, RejectsDatesItCannotRepresent)
{
    KxLogTest::ScopedTimeZone zone(GetParam());
    // Starts from a value other than 0, so the check after the refusals can tell an untouched
    // object from a cleared one.
    Time time = Time::fromUnixTimeUS(kMarch2016US);
    EXPECT_FALSE(time.setFromLocal(makeFields(1969, 11, 31, 12, 0, 0, 0)));
    EXPECT_FALSE(time.setFromLocal(makeFields(1900, 0, 1, 0, 0, 0, 0)));
    if (std::string(GetParam()) == "UTC")
    {
        // Only in UTC is this midnight exactly 0; in Berlin it falls an hour before 1970.
        EXPECT_FALSE(time.setFromLocal(makeFields(1970, 0, 1, 0, 0, 0, 0)));  // exactly 0
    }
    EXPECT_EQ(time.unixTimeUS(), kMarch2016US);

    // One day later the time is positive in both zones: 24 hours after the start of 1970 in UTC
    // and 23 in Berlin.
    EXPECT_TRUE(time.setFromLocal(makeFields(1970, 0, 2, 0, 0, 0, 0)));
    EXPECT_GT(time.unixTimeUS(), 0u);
}

// Test names may not hold a slash, so Europe/Berlin gets a plain name.
INSTANTIATE_TEST_SUITE_P(Zones, TimeInZone, ::testing::Values("UTC", "Europe/Berlin"),
                         [](const auto& info) { return std::string(info.param) == "UTC" ? "UTC" : "Berlin"; });
