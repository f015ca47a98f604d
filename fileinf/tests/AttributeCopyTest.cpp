// The copy rules the media handlers share: which values reach the record and how time stamps
// read.

#include "FileInf/AttributeCopy.h"

#include "TimeZone.h"

#include <gtest/gtest.h>

namespace AttributeCopyTests
{
namespace
{

using FileInf::FileInformation;

// Zero, the empty string and 0.0f count as not set, so has() must stay false on the fresh record;
// the same setters then take real values.
TEST(AttributeCopy, ValuesAreCopiedOnlyWhenSet)
{
    FileInformation record;
    FileInf::copyWhenSet(record, &FileInformation::setAudioChannels, 0u);
    FileInf::copyWhenSet(record, &FileInformation::setTitle, std::string());
    FileInf::copyWhenSet(record, &FileInformation::setVideoFramesPerSecond, 0.0f);
    EXPECT_FALSE(record.has(FileInf::atAudioChannels));
    EXPECT_FALSE(record.has(FileInf::atTitle));
    EXPECT_FALSE(record.has(FileInf::atVideoFramesPerSecond));

    FileInf::copyWhenSet(record, &FileInformation::setAudioChannels, 2u);
    FileInf::copyWhenSet(record, &FileInformation::setTitle, std::string("Holiday"));
    // The low 32 bits of this value are all zero, so a copy or a check cut down to 32 bits would
    // take it for unset.
    FileInf::copyWhenSet(record, &FileInformation::setEstimatedFileSize, uint64_t{5} << 32);
    EXPECT_EQ(record.getAudioChannels(), 2u);
    EXPECT_EQ(record.getTitle(), "Holiday");
    EXPECT_EQ(record.getEstimatedFileSize(), uint64_t{5} << 32);
}

// One missing side must keep back the other too: 640x0 leaves no width, although 640 alone is a
// usable number.
TEST(AttributeCopy, ResolutionNeedsBothSides)
{
    struct Case
    {
        uint32_t width, height;
        bool present;
    };
    for (const Case& c : {Case{640, 0, false}, Case{0, 480, false}, Case{640, 480, true}})
    {
        FileInformation record;
        FileInf::copyResolution(record, c.width, c.height);
        EXPECT_EQ(record.has(FileInf::atWidth), c.present) << c.width << "x" << c.height;
        EXPECT_EQ(record.has(FileInf::atHeight), c.present);
        EXPECT_EQ(record.has(FileInf::atResolution), c.present);
    }
}

// The limit itself is excluded: 0.1f leaves no duration, 0.10001f does.
TEST(AttributeCopy, DurationMustExceedATenthOfASecond)
{
    // 0.1f lies slightly above the double 0.1: the comparison must stay in float.
    for (const auto& [seconds, present] : {std::pair{0.0f, false}, std::pair{0.1f, false},
                                           std::pair{0.10001f, true}, std::pair{40.0f, true}})
    {
        // A new record for each value, as a duration set in an earlier pass would keep has() true.
        FileInformation record;
        FileInf::copyDuration(record, seconds);
        EXPECT_EQ(record.has(FileInf::atDuration), present) << seconds;
    }
}

TEST(AttributeCopy, TimeStampsInLocalTimeOrUTCFromOneSecondOn)
{
    // Must be in place before the local copy below, which reads the zone: Berlin is two hours
    // ahead of UTC in July, so 10:20:30 becomes 12:20:30. The UTC copy must not change with it.
    KxTest::ScopedTimeZone berlin("Europe/Berlin");
    // 2021-07-01 10:20:30 UTC, summer time in Berlin.
    const auto summer = Utils::Time::fromUnixTimeUS(1625134830ull * 1000000 + 999999);

    FileInformation local;
    FileInf::copyTimeStampLocal(local, summer);
    // The 999999 microseconds past the second are cut off, not rounded up to 31.
    EXPECT_EQ(local.getTimeStamp(), "2021/07/01 12:20:30");

    FileInformation utc;
    FileInf::copyTimeStampUTC(utc, summer);
    EXPECT_EQ(utc.getTimeStamp(), "2021/07/01 10:20:30");

    // Zero and the last microsecond before one second both count as no time. Both copies go into
    // the same record, so a stamp set by either one fails the check.
    for (uint64_t tooEarly : {uint64_t{0}, uint64_t{999999}})
    {
        FileInformation record;
        FileInf::copyTimeStampLocal(record, Utils::Time::fromUnixTimeUS(tooEarly));
        FileInf::copyTimeStampUTC(record, Utils::Time::fromUnixTimeUS(tooEarly));
        EXPECT_FALSE(record.has(FileInf::atTimeStamp)) << tooEarly;
    }
    // Exactly 1000000 microseconds is the first time accepted, so the limit is inclusive here.
    FileInformation oneSecond;
    FileInf::copyTimeStampUTC(oneSecond, Utils::Time::fromUnixTimeUS(1000000));
    EXPECT_EQ(oneSecond.getTimeStamp(), "1970/01/01 00:00:01");
}

}  // namespace
}  // namespace AttributeCopyTests
