// Tests of ISO 8601 time stamps: the formatter's parts and ranges, local time with its UTC offset.
#include "vorn/core/vorn_time_stamp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// Unset is a value of its own because 0 is a real year, minute or offset: minute 0 prints ":00",
// while an unset minute is left out.
constexpr int32_t U = kVornTimeUnset;
constexpr double US = kVornSecondsUnset;

// Sets TZ for the lifetime of the guard.
struct TimeZone {
    // Copied, since the pointer from getenv may not survive the setenv that follows.
    std::string saved;
    // Tells a TZ that was absent from one that was empty, so that the destructor removes the
    // variable in the first case instead of setting it to "".
    bool had;
    explicit TimeZone(const char* zone)
    {
        const char* old = std::getenv("TZ");
        had = old != nullptr;
        if (had) saved = old;
        setenv("TZ", zone, 1);
        // The C library keeps its own reading of TZ, so it has to be told to read the variable
        // again, here and after the restore.
        tzset();
    }
    ~TimeZone()
    {
        if (had) setenv("TZ", saved.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
};

}  // namespace

// Each row drops or keeps parts by what is unset. The zone appears only after an hour, and is "Z"
// when its hours are 0 and its minutes 0 or unset. Its sign must survive zero hours: (0, -30)
// gives "-00:30". With all parts unset the result is an empty string, which is success; null is
// kept for values out of range.
TEST(VornTimeStamp, Iso8601Parts)
{
    struct Case {
        int32_t year, month, day, hour, minute;
        double seconds;
        int32_t zoneHours, zoneMinutes;
        const char* text;  // null: out of range
    } cases[] = {
        {2026, 12, 12, 17, 0, 8, 1, 0, "2026-12-12T17:00:08+01:00"},
        {2026, 12, 12, 16, 0, 8, 0, 0, "2026-12-12T16:00:08Z"},
        {2026, 12, 12, 16, 0, 8, 0, U, "2026-12-12T16:00:08Z"},
        {2026, 1, 2, 3, 4, 8.25, U, U, "2026-01-02T03:04:08.25"},
        {2026, 1, 2, 17, 0, 0, U, U, "2026-01-02T17:00:00"},
        {2026, 1, 2, 17, 0, 8.5, -5, -30, "2026-01-02T17:00:08.5-05:30"},
        {2026, 1, 2, 17, 0, US, 5, 45, "2026-01-02T17:00+05:45"},
        {2026, 1, 2, 17, U, US, 0, -30, "2026-01-02T17-00:30"},
        {2026, 1, 2, 17, 0, US, U, 30, "2026-01-02T17:00+00:30"},
        {-44, 3, 15, U, U, US, U, U, "-0044-03-15"},
        {0, U, U, U, U, US, U, U, "0000"},
        {2026, 12, 12, U, U, US, 1, 0, "2026-12-12"},
        {2026, U, 12, U, U, US, U, U, "2026"},  // an unset month leaves out the day
        {U, U, U, 9, 30, US, U, U, "09:30"},
        {U, U, U, U, U, US, U, U, ""},
        {2026, 2, 31, U, U, US, U, U, "2026-02-31"},  // day 31 passes for every month
        {2026, 13, 1, U, U, US, U, U, nullptr},
        {2026, 1, 1, 24, 0, US, U, U, nullptr},
        {2026, 1, 1, 0, 60, US, U, U, nullptr},
        {2026, 1, 1, 0, 0, 60.0, U, U, nullptr},
        {2026, 1, 1, 0, 0, -0.5, U, U, nullptr},
        {2026, 1, 1, 0, 0, 0, 24, U, nullptr},
        {1000000, U, U, U, U, US, U, U, nullptr},
    };
    for (const Case& c : cases) {
        // Starts with old text, so that a refused value must be seen to clear it and a good one to
        // replace it.
        VornString out("old");
        const char* text = vorn_format_iso8601(out, c.year, c.month, c.day, c.hour, c.minute, c.seconds,
                                               c.zoneHours, c.zoneMinutes);
        if (!c.text) {
            EXPECT_EQ(text, nullptr) << c.year << "-" << c.month << " " << c.hour << ":" << c.minute;
            EXPECT_TRUE(out.isNull());
        } else {
            ASSERT_NE(text, nullptr) << c.text;
            EXPECT_STREQ(text, c.text);
            // The returned pointer is the string's own buffer, so it is good only as long as that
            // string is left alone.
            EXPECT_EQ(text, out.text());
        }
    }
}

TEST(VornTimeStamp, LocalTimeCarriesTheCurrentOffset)
{
    const int64_t t = 1796487608;  // 2026-12-05T16:20:08Z
    {
        // Each zone has its own block, so its guard puts TZ back before the next one saves it.
        TimeZone zone("UTC");
        EXPECT_EQ(vorn_utc_offset(), 0);
        EXPECT_STREQ(vorn_format_time(t), "2026-12-05T16:20:08Z");
    }
    {
        // POSIX zone strings count hours west of UTC, so "-1" lies east and gives +3600 seconds.
        // Below, "+5:30" lies west: 16:20:08 less 5:30 is 10:50:08.
        TimeZone zone("XXX-1");  // one hour east of UTC, no daylight saving
        EXPECT_EQ(vorn_utc_offset(), 3600);
        EXPECT_STREQ(vorn_format_time(t), "2026-12-05T17:20:08+01:00");
    }
    {
        TimeZone zone("XXX+5:30");
        EXPECT_EQ(vorn_utc_offset(), -(5 * 3600 + 30 * 60));
        EXPECT_STREQ(vorn_format_time(t), "2026-12-05T10:50:08-05:30");
    }
    VornString out("x");
    // Times before 1970 are refused, and the output is cleared as for any other failure.
    EXPECT_EQ(vorn_format_local_time(out, -1), nullptr);
    EXPECT_TRUE(out.isNull());
    EXPECT_EQ(vorn_format_time(-1), nullptr);

    const char* now = vorn_time_stamp();
    ASSERT_NE(now, nullptr);
    // The shortest full stamp has 19 characters of date and time plus "Z"; a numeric offset makes
    // it longer.
    EXPECT_EQ(std::string(now).size() >= 20, true) << now;
}
