/*
 * Holds a moment as microseconds since 1970 and converts it to and from calendar fields, file
 * times and text. The conversions to fields hand whole seconds to the C library and take the
 * milliseconds from the stored count; the text formatters go through those fields. setFromLocal
 * goes the other way, through mktime, and changes the stored value only on success.
 */
#include "Utils/Time.h"

#include "Log/ObjectDescriber.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace Utils
{
namespace
{

DateTimeFields fieldsFromTm(const std::tm& tm, uint64_t unixTimeUS)
{
    DateTimeFields fields;
    // The year becomes the full one, while the month stays zero-based as in std::tm. setFromLocal
    // and formatDateTimeFields rely on both.
    fields.year = tm.tm_year + 1900;
    fields.month = tm.tm_mon;
    fields.day = tm.tm_mday;
    fields.hour = tm.tm_hour;
    fields.minute = tm.tm_min;
    fields.second = tm.tm_sec;
    fields.millisecond = static_cast<int32_t>((unixTimeUS / 1000) % 1000);
    fields.weekday = tm.tm_wday;
    return fields;
}

}  // namespace

std::string formatDateTimeFields(const DateTimeFields& fields, bool withDate, bool withMillis)
{
    char text[96];
    int length = 0;
    if (withDate)
        length += std::snprintf(text, sizeof text, "%04i/%02i/%02i ", fields.year, fields.month + 1,
                                fields.day);
    // Continues where the date ended, or at the start of the buffer without a date. Seven 32-bit
    // numbers of at most 11 characters and six separators make 83, so the 96 bytes suffice.
    length += std::snprintf(text + length, sizeof text - length, "%02i:%02i:%02i", fields.hour,
                            fields.minute, fields.second);
    if (withMillis)
        std::snprintf(text + length, sizeof text - length, ".%03i", fields.millisecond);
    return text;
}

Time Time::fromUnixTimeUS(uint64_t microseconds)
{
    Time time;
    time.FUnixTimeUS = microseconds;
    return time;
}

Time Time::now()
{
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(sinceEpoch).count();
    // A clock set before 1970 gives a negative count, which would wrap to a far future when made
    // unsigned.
    return fromUnixTimeUS(us > 0 ? static_cast<uint64_t>(us) : 0);
}

Time Time::fromFileTime(uint64_t fileTime)
{
    // A stamp before 1970 has no representation here; wrapping it would give a far future.
    if (fileTime <= kFileTimeTo1970)
        return {};
    // File times count in ticks of 100 ns, ten to a microsecond.
    return fromUnixTimeUS((fileTime - kFileTimeTo1970) / 10);
}

DateTimeFields Time::toUTC() const
{
    const std::time_t seconds = static_cast<std::time_t>(FUnixTimeUS / 1000000);
    std::tm tm{};
    if (!gmtime_r(&seconds, &tm))
        return {};
    return fieldsFromTm(tm, FUnixTimeUS);
}

DateTimeFields Time::toLocal() const
{
    const std::time_t seconds = static_cast<std::time_t>(FUnixTimeUS / 1000000);
    std::tm tm{};
    if (!localtime_r(&seconds, &tm))
        return {};
    return fieldsFromTm(tm, FUnixTimeUS);
}

bool Time::setFromLocal(const DateTimeFields& fields)
{
    std::tm tm{};
    tm.tm_sec = fields.second;
    tm.tm_min = fields.minute;
    tm.tm_hour = fields.hour;
    tm.tm_mday = fields.day;
    tm.tm_mon = fields.month;
    tm.tm_year = fields.year - 1900;
    // Let the C library decide whether daylight saving applies on that date; forcing standard
    // time would put every summer timestamp an hour off.
    tm.tm_isdst = -1;
    // mktime reads the fields as local time and normalises values out of range, so 31 April
    // becomes 1 May. A failure returns -1, which the test below refuses.
    const std::time_t seconds = std::mktime(&tm);
    // Dates at or before the epoch have no representation (0 means "unknown").
    if (seconds <= 0)
        return false;
    int64_t ms = 0;
    int64_t us = 0;
    if (__builtin_mul_overflow(static_cast<int64_t>(seconds), int64_t{1000}, &ms) ||
        __builtin_add_overflow(ms, static_cast<int64_t>(fields.millisecond), &ms) ||
        __builtin_mul_overflow(ms, int64_t{1000}, &us) || us <= 0)
        return false;
    FUnixTimeUS = static_cast<uint64_t>(us);
    return true;
}

std::string Time::formatUTC(bool withMillis) const
{
    return formatDateTimeFields(toUTC(), true, withMillis);
}

std::string Time::formatLocal(bool withDate, bool withMillis) const
{
    return formatDateTimeFields(toLocal(), withDate, withMillis);
}

void Time::describe(Log::ObjectDescriber& describer) const
{
    describer.field("FUnixTimeUS", FUnixTimeUS);
    describer.field("GMT", formatUTC(true));
}

}  // namespace Utils
