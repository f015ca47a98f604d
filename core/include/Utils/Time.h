#pragma once
// The one representation of a point in time: unsigned microseconds since 1970-01-01 00:00:00
// UTC. 0 stands for an unknown time.

#include <compare>
#include <cstdint>
#include <string>

namespace Log
{
class ObjectDescriber;
}

namespace Utils
{

/// A time split into calendar fields. month is 0-based (0 = January), weekday 0 = Sunday.
struct DateTimeFields
{
    int32_t year = 0;
    int32_t month = 0;
    int32_t day = 0;
    int32_t hour = 0;
    int32_t minute = 0;
    int32_t second = 0;
    int32_t millisecond = 0;
    int32_t weekday = 0;
};

/// "YYYY/MM/DD " (with the date), "hh:mm:ss", then ".mmm" (with milliseconds). The month is
/// printed 1-based.
std::string formatDateTimeFields(const DateTimeFields& fields, bool withDate, bool withMillis);

class Time
{
public:
    /// FILETIME counts 100 ns units since 1601-01-01; this many of them lie before 1970.
    static constexpr uint64_t kFileTimeTo1970 = 116444736000000000ULL;

    Time() = default;
    /// From milliseconds since 1970.
    explicit Time(uint64_t milliseconds) : FUnixTimeUS(milliseconds * 1000) {}

    static Time fromUnixTimeUS(uint64_t microseconds);
    /// The current UTC time, to the microsecond as far as the clock gives it.
    static Time now();
    /// A FILETIME as found in directory entries. 0 and every stamp up to 1970 give 0.
    static Time fromFileTime(uint64_t fileTime);

    uint64_t unixTimeUS() const { return FUnixTimeUS; }
    bool isSet() const { return FUnixTimeUS != 0; }

    /// Calendar fields in UTC / in the machine's local zone; all zero when the C library
    /// cannot split the value.
    DateTimeFields toUTC() const;
    DateTimeFields toLocal() const;

    /// Sets the value from local calendar fields. Daylight saving is decided by the C library
    /// for the given date. False, with the value unchanged, for dates the library rejects and
    /// for dates at or before 1970-01-01 00:00:00 UTC.
    [[nodiscard]] bool setFromLocal(const DateTimeFields& fields);

    std::string formatUTC(bool withMillis) const;
    std::string formatLocal(bool withDate, bool withMillis) const;

    void describe(Log::ObjectDescriber& describer) const;

    friend auto operator<=>(const Time&, const Time&) = default;

private:
    uint64_t FUnixTimeUS = 0;
};

}  // namespace Utils
