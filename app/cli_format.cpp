// Number formatting of the CLI writer: exact decimal rounding without the printf machinery.
#include "app/cli_format.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// Two-digit pairs "00".."99" for writing whole numbers two digits at a time.
struct DigitPairs {
    char text[200];
    constexpr DigitPairs() : text()
    {
        for (int i = 0; i < 100; ++i) {
            text[2 * i] = static_cast<char>('0' + i / 10);
            text[2 * i + 1] = static_cast<char>('0' + i % 10);
        }
    }
};
constexpr DigitPairs kPairs;

char* put_unsigned(char* out, uint64_t v)
{
    // Coordinates of parts up to ten metres in millimetres: written in place, without the detour.
    if (v < 100) {
        if (v < 10) {
            *out = static_cast<char>('0' + v);
            return out + 1;
        }
        std::memcpy(out, kPairs.text + 2 * v, 2);
        return out + 2;
    }
    if (v < 10000) {
        const unsigned high = static_cast<unsigned>(v / 100), low = static_cast<unsigned>(v % 100);
        if (high < 10) {
            *out++ = static_cast<char>('0' + high);
        } else {
            std::memcpy(out, kPairs.text + 2 * high, 2);
            out += 2;
        }
        std::memcpy(out, kPairs.text + 2 * low, 2);
        return out + 2;
    }
    char tmp[24];
    char* p = tmp + sizeof tmp;
    while (v >= 100) {
        const unsigned pair = static_cast<unsigned>(v % 100);
        v /= 100;
        p -= 2;
        std::memcpy(p, kPairs.text + 2 * pair, 2);
    }
    if (v >= 10) {
        p -= 2;
        std::memcpy(p, kPairs.text + 2 * v, 2);
    } else {
        *--p = static_cast<char>('0' + v);
    }
    const size_t n = static_cast<size_t>(tmp + sizeof tmp - p);
    std::memcpy(out, p, n);
    return out + n;
}

// Below this magnitude v * 10^4 stays far under 2^52, where the exact remainder below works.
constexpr double kFastFixedLimit = 1e11;
// Values below 10^4 scaled by 10^4: a whole part of at most four digits.
constexpr uint64_t kFourDigitWhole = 100000000;

// n / 10^4 with its four decimals. Out of line, so that the usual short numbers need no stack frame.
[[gnu::noinline]] char* put_scaled_fixed4(char* out, uint64_t n)
{
    out = put_unsigned(out, n / 10000);
    const unsigned frac = static_cast<unsigned>(n % 10000);
    out[0] = '.';
    std::memcpy(out + 1, kPairs.text + 2 * (frac / 100), 2);
    std::memcpy(out + 3, kPairs.text + 2 * (frac % 100), 2);
    return out + 5;
}

// "%.4f" of any value by the library.
[[gnu::noinline]] char* put_fixed4_by_library(char* out, double value)
{
    return std::to_chars(out, out + kCliNumberMaxChars, value, std::chars_format::fixed, 4).ptr;
}

#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define CLI_FORMAT_WORD_DIGITS 1
// The four decimal digits of every number below 10^4 as one word, the first digit in the lowest byte:
// a number's whole part and its decimals are each one load, where working the digits out took some
// thirty instructions a number.
struct FourDigits {
    uint32_t text[10000];
    constexpr FourDigits() : text()
    {
        for (uint32_t i = 0; i < 10000; ++i)
            text[i] = (0x30u + i / 1000) | (0x30u + i / 100 % 10) << 8 | (0x30u + i / 10 % 10) << 16 |
                      (0x30u + i % 10) << 24;
    }
};
constexpr FourDigits kFourDigits;
#endif

}  // namespace

char* cli_put_fixed4(char* out, double value)
{
    const double mag = std::fabs(value);
    if (!(mag < kFastFixedLimit))
        return put_fixed4_by_library(out, value);
    // value * 10^4 = p + err exactly; round that sum to the nearest integer, ties to even, as printf
    // does with the exact binary value. Adding and taking away 2^52 rounds p (below 2^52 here) to a
    // whole number, ties to even, without a library call. Only where p itself lies on a half can the
    // rounding error err move the result: those few values the library writes, which keeps the
    // usual path free of a call and of its stack frame.
    const double p = mag * 10000.0;
    constexpr double kTwo52 = 4503599627370496.0;
    const double r = (p + kTwo52) - kTwo52;
    const double f = p - r;  // exact, |f| <= 0.5
    if (std::fabs(f) == 0.5)
        return put_fixed4_by_library(out, value);
    const uint64_t n = static_cast<uint64_t>(static_cast<int64_t>(r));  // r < 2^52
    *out = '-';
    out += std::signbit(value);
    if (n < kFourDigitWhole) {
        // Parts below ten metres in millimetres: up to four digits before the point, copied from the
        // first significant one (one stays), without branches on the digit count.
#ifdef CLI_FORMAT_WORD_DIGITS
        // The text is put together in registers and stored in two writes: built in a scratch line a
        // piece at a time and read back whole, every number waited for the pieces' writes to land.
        const uint32_t small = static_cast<uint32_t>(n);
        const uint32_t wholePart = small / 10000;
        const uint32_t whole = kFourDigits.text[wholePart];
        // Bits of the leading zero digits of the whole part, the last digit always kept.
        const unsigned skip = static_cast<unsigned>(__builtin_ctz((whole - 0x30303030u) | 0x01000000u)) & 24u;
        const uint32_t lead = whole >> skip;
        const uint64_t point = uint64_t{'.'} | uint64_t{kFourDigits.text[small - wholePart * 10000]} << 8;
        const unsigned count = 4 - skip / 8;
        std::memcpy(out, &lead, 4);
        std::memcpy(out + count, &point, 8);
        return out + count + 5;
#else
        const unsigned small = static_cast<unsigned>(n);
        const unsigned whole = small / 10000, frac = small % 10000;
        const unsigned count = 1u + (whole >= 10) + (whole >= 100) + (whole >= 1000);
        char text[16] = {};
        std::memcpy(text, kPairs.text + 2 * (whole / 100), 2);
        std::memcpy(text + 2, kPairs.text + 2 * (whole % 100), 2);
        text[4] = '.';
        std::memcpy(text + 5, kPairs.text + 2 * (frac / 100), 2);
        std::memcpy(text + 7, kPairs.text + 2 * (frac % 100), 2);
        std::memcpy(out, text + 4 - count, 12);
        return out + count + 5;
#endif
    }
    return put_scaled_fixed4(out, n);
}

char* cli_put_fixed_any(char* out, double value, int decimals)
{
    decimals = decimals < 0 ? 0 : (decimals > kCliMaxDecimals ? kCliMaxDecimals : decimals);
    return std::to_chars(out, out + kCliNumberMaxChars, value, std::chars_format::fixed, decimals).ptr;
}

char* cli_put_int(char* out, int64_t value)
{
    if (value < 0) {
        *out++ = '-';
        return put_unsigned(out, 0 - static_cast<uint64_t>(value));
    }
    return put_unsigned(out, static_cast<uint64_t>(value));
}

char* cli_put_general(char* out, double value)
{
    return std::to_chars(out, out + kCliNumberMaxChars, value, std::chars_format::general, 6).ptr;
}

int64_t cli_round_whole(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 9.2e18)
        return INT64_MAX;
    if (value <= -9.2e18)
        return INT64_MIN;
    return std::llround(value);
}
