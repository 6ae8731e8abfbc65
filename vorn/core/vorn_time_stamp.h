// ISO 8601 time stamps: formatter from separate parts, local time with its UTC offset, text of "now".
#ifndef VORN_CORE_VORN_TIME_STAMP_H
#define VORN_CORE_VORN_TIME_STAMP_H

#include <cfloat>
#include <cstdint>

#include "vorn/core/VornString.h"

// An integer part equal to this is unset; seconds equal to DBL_MIN are unset.
constexpr int32_t kVornTimeUnset = INT32_MIN;
constexpr double kVornSecondsUnset = DBL_MIN;

// Stores the ISO 8601 text of the set parts in out and answers it; null (out null) when a part is out of range.
const char* vorn_format_iso8601(VornString& out, int32_t year, int32_t month, int32_t day, int32_t hour,
                                int32_t minute, double seconds, int32_t zoneHours, int32_t zoneMinutes);
// Local date and time of a calendar time value with the current UTC offset; null when t is -1 or unconvertible.
const char* vorn_format_local_time(VornString& out, int64_t t);
// Offset of local time from UTC now, in seconds; 0 when a conversion fails.
int32_t vorn_utc_offset();
// vorn_format_local_time in a 256-byte buffer of the calling thread that its next call overwrites
// ("" when too long).
const char* vorn_format_time(int64_t t);
// vorn_format_time of the current time.
const char* vorn_time_stamp();

#endif
