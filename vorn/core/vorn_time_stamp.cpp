// ISO 8601 time stamps for file headers and the log's first line.
#include "vorn/core/vorn_time_stamp.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <locale.h>

namespace {

// Builds ISO 8601 text from separate date, time and zone parts, and stamps calendar times with
// local time and its UTC offset. The formatter first checks the range of each part, an unset part
// passing, then appends the parts from coarse to fine and stops a branch at its first unset part.
// A calendar time is split by localtime_r, paired with the offset from UTC and sent through that
// same formatter. The outer calls copy the result into a buffer of the calling thread, so the
// pointer they answer outlives the local string.
bool inRange(int32_t value, int32_t low, int32_t high)
{
    return value == kVornTimeUnset || (value >= low && value <= high);
}

// Seconds as "%09.6f" in the C locale, without touching the process locale (uselocale is per thread).
void formatSeconds(char* buffer, size_t size, double seconds)
{
    // Made once and kept for the life of the process. When newlocale fails, the number is written
    // in whatever locale the thread has, since there is nothing to switch to.
    static locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    locale_t previous = cLocale ? uselocale(cLocale) : static_cast<locale_t>(0);
    // Width 9 covers two integer digits, the point and six decimals, so 5.25 becomes 05.250000.
    // The caller trims at a '.', which a locale with a decimal comma would not give it.
    std::snprintf(buffer, size, "%09.6f", seconds);
    if (cLocale) uselocale(previous);
}

}  // namespace

const char* vorn_format_iso8601(VornString& out, int32_t year, int32_t month, int32_t day, int32_t hour,
                                int32_t minute, double seconds, int32_t zoneHours, int32_t zoneMinutes)
{
    bool secondsSet = seconds != kVornSecondsUnset;
    // All parts are checked before any text is written, even those that end up unused, such as a
    // day without a month. The seconds test is written as a negation so that NaN, which fails both
    // comparisons, is refused too.
    if (!inRange(year, -999999, 999999) || !inRange(month, 1, 12) || !inRange(day, 1, 31) ||
        !inRange(hour, 0, 23) || !inRange(minute, 0, 59) || (secondsSet && !(seconds >= 0.0 && seconds < 60.0)) ||
        !inRange(zoneHours, -23, 23) || !inRange(zoneMinutes, -59, 59)) {
        out.release();
        return nullptr;
    }

    char text[96];
    size_t n = 0;
    auto put = [&](const char* format, int value) {
        n += static_cast<size_t>(std::snprintf(text + n, sizeof(text) - n, format, value));
    };
    bool date = year != kVornTimeUnset;
    if (date) {
        // The width counts the minus sign: year -44 gives -0044 and year 44 gives 0044.
        put(year < 0 ? "%05d" : "%04d", year);
        if (month != kVornTimeUnset) {
            put("-%02d", month);
            if (day != kVornTimeUnset) put("-%02d", day);
        }
    }
    // With no year set, nothing has been written yet; this makes the text a valid empty string if
    // the hour is unset as well.
    text[n] = '\0';
    if (hour != kVornTimeUnset) {
        // The T only separates a date from a time, so a time alone starts with its hour.
        if (date) text[n++] = 'T';
        put("%02d", hour);
        if (minute != kVornTimeUnset) {
            put(":%02d", minute);
            if (secondsSet) {
                if (seconds == 0.0) seconds = 0.0;  // also turns -0 into 0
                char digits[32];
                formatSeconds(digits, sizeof(digits), seconds);
                // Trailing zeros go first, then a bare point: 05.250000 becomes 05.25, and
                // 30.000000 becomes 30. and then 30. The point stops the loop before it can eat
                // the zero of 30.
                size_t end = std::strlen(digits);
                while (end > 0 && digits[end - 1] == '0') --end;
                if (end > 0 && digits[end - 1] == '.') --end;
                digits[end] = '\0';
                text[n++] = ':';
                // The extra byte is the terminator, which ends the text here when no zone follows.
                std::memcpy(text + n, digits, end + 1);
                n += end;
            }
        }
        if (zoneHours != kVornTimeUnset || zoneMinutes != kVornTimeUnset) {
            bool hoursZero = zoneHours == 0;
            if (hoursZero && (zoneMinutes == 0 || zoneMinutes == kVornTimeUnset)) {
                text[n++] = 'Z';
                text[n] = '\0';
            } else {
                int hours = zoneHours == kVornTimeUnset ? 0 : zoneHours;
                int minutes = zoneMinutes == kVornTimeUnset ? 0 : zoneMinutes;
                // The sign is taken from the hours, or from the minutes when the hours are 0,
                // because a zero hour cannot carry it: 0 and -30 give -00:30.
                bool negative = hours < 0 || (hours == 0 && minutes < 0);
                text[n++] = negative ? '-' : '+';
                put("%02d", hours < 0 ? -hours : hours);
                put(":%02d", minutes < 0 ? -minutes : minutes);
            }
        }
    }
    out.assign(text);
    return out.text();
}

int32_t vorn_utc_offset()
{
    time_t now = std::time(nullptr);
    if (now == static_cast<time_t>(-1)) return 0;
    struct tm local;
    struct tm utc;
    if (!localtime_r(&now, &local) || !gmtime_r(&now, &utc)) return 0;
    // Both structures describe the same instant, so the clock difference is the offset, give or
    // take a day.
    int32_t offset = ((local.tm_hour - utc.tm_hour) * 60 + local.tm_min - utc.tm_min) * 60;
    int d = local.tm_yday - utc.tm_yday;
    // A day difference beyond 1 is a year boundary: local January 1 against UTC December 31 gives
    // about -364, yet local time is ahead. For local 01:30 and UTC 23:30 the day before, -79200
    // plus 86400 gives 7200.
    if (d == 1 || d < -1) offset += 86400;
    else if (d == -1 || d > 1) offset -= 86400;
    return offset;
}

const char* vorn_format_local_time(VornString& out, int64_t t)
{
    time_t value = static_cast<time_t>(t);
    struct tm local;
    if (t == -1 || !localtime_r(&value, &local)) {
        out.release();
        return nullptr;
    }
    int32_t offset = vorn_utc_offset();
    // tm_year counts from 1900 and tm_mon from 0. Division truncates toward zero, so hours and
    // minutes share the offset's sign: -12600 gives -3 and -30, written -03:30.
    return vorn_format_iso8601(out, local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                               local.tm_min, static_cast<double>(local.tm_sec), offset / 3600,
                               (offset % 3600) / 60);
}

const char* vorn_format_time(int64_t t)
{
    // One buffer per thread, so a worker's stamp never overwrites another thread's.
    static thread_local char buffer[256];
    VornString text;
    if (!vorn_format_local_time(text, t)) return nullptr;
    size_t length = std::strlen(text.text());
    if (length >= sizeof(buffer) - 1) {
        buffer[0] = '\0';
    } else {
        std::memcpy(buffer, text.text(), length + 1);
    }
    return buffer;
}

// If the clock cannot be read, time gives -1, which comes back as null.
const char* vorn_time_stamp() { return vorn_format_time(static_cast<int64_t>(std::time(nullptr))); }
