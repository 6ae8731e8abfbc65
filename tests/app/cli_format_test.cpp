// The writer's number formatting gives the same bytes as printf.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/cli_format.h"

namespace {

std::string fixed4(double v)
{
    char buf[kCliNumberMaxChars];
    return std::string(buf, cli_put_fixed4(buf, v));
}

std::string printf_fixed4(double v)
{
    char buf[400];
    return std::string(buf, std::snprintf(buf, sizeof buf, "%.4f", v));
}

std::string general(double v)
{
    char buf[kCliNumberMaxChars];
    return std::string(buf, cli_put_general(buf, v));
}

std::string printf_general(double v)
{
    char buf[64];
    return std::string(buf, std::snprintf(buf, sizeof buf, "%g", v));
}

}  // namespace

TEST(CliFormat, MatchesPrintfOnEdgeCases)
{
    // Ties on exact binary halves round to even; values just off a half round by their exact value.
    const double cases[] = {0.0,      -0.0,      0.03125,  -0.03125, 0.00005,  -0.00005, 0.00015,  1.00005,
                            0.99995,  9.9500,    0.08,     9.92,     12.9,     -3.7,     1e-320,   DBL_MIN,
                            1e10,     99999999999.99995, 1e11, -1e11, 123456789012345.6789, 1e300, -1e300,
                            DBL_MAX,  -DBL_MAX,  0.5e-4,   2.5e-4,   -2.5e-4,  4503599627370495.5,
                            // Each count of whole digits, and values that round up into one more.
                            9.99995,  99.99995,  999.99995, 9999.99995, -9999.99994, 9999.9999, 10000.0,
                            10.0,     100.0,     1000.0,   -0.00004,  123.4567, -7654.3210};
    for (double v : cases) {
        EXPECT_EQ(fixed4(v), printf_fixed4(v)) << v;
        EXPECT_EQ(general(v), printf_general(v)) << v;
    }
}

TEST(CliFormat, MatchesPrintfOnRandomValues)
{
    std::mt19937_64 rng(20261213);
    std::uniform_real_distribution<double> part(-400.0, 400.0);
    std::uniform_int_distribution<int> exponent(-12, 14);
    for (int i = 0; i < 200000; ++i) {
        double v = part(rng);
        if (i % 3 == 1)
            v = std::ldexp(static_cast<double>(static_cast<int64_t>(rng() % 4000001) - 2000000), -(i % 24));
        if (i % 3 == 2)
            v *= std::pow(10.0, exponent(rng));
        ASSERT_EQ(fixed4(v), printf_fixed4(v)) << v;
        ASSERT_EQ(general(v), printf_general(v)) << v;
    }
}

TEST(CliFormat, MatchesPrintfAtEveryFractionAndHalf)
{
    // Every four-decimal fraction, and the halves between them (the nearest doubles lie a hair above
    // or below), with each count of whole digits and both signs.
    for (double whole : {0.0, 7.0, 42.0, 999.0, 1234.0, 5678.0, 8006.0, 9999.0, 10000.0}) {
        for (int k = 0; k < 10000; ++k) {
            for (double v : {whole + k / 1e4, whole + (k + 0.5) / 1e4}) {
                ASSERT_EQ(fixed4(v), printf_fixed4(v)) << v;
                ASSERT_EQ(fixed4(-v), printf_fixed4(-v)) << -v;
            }
        }
    }
}

TEST(CliFormat, MatchesPrintfOnScaledCoordinates)
{
    // The writer formats each coordinate times the scale: decimals as "%.4f", and with "-int" the
    // rounded whole number as "%lld". Values whose decimals carry into the whole part (9.99995), both
    // zeros, and values far below and beyond the fast path's range, at the scales users give.
    const double edges[] = {9.99995, -9.99995, 9.9995,   -9.9995, 0.0,     -0.0,    1e-9,   -1e-9,
                            4.99995, 0.00005,  -0.00005, 1e9,     -1e9,    1e15,    -1e15,  123.45675,
                            -0.5,    0.5,      1.5,      2.5,     -2.5,    9999.5,  -9999.5};
    std::mt19937_64 rng(34);
    std::uniform_real_distribution<double> coordinate(-2000.0, 2000.0);
    for (double scale : {1.0, 1000.0, 0.001, 25.4, 1 / 25.4, 1e-6, 3.0}) {
        std::vector<double> values(std::begin(edges), std::end(edges));
        for (int i = 0; i < 20000; ++i) values.push_back(coordinate(rng));
        for (double v : values) {
            const double x = v * scale;
            ASSERT_EQ(fixed4(x), printf_fixed4(x)) << v << " x " << scale;
            char buf[kCliNumberMaxChars], want[32];
            ASSERT_EQ(std::string(buf, cli_put_int(buf, cli_round_whole(x))),
                      std::string(want, std::snprintf(want, sizeof want, "%lld", std::llround(x))))
                << v << " x " << scale;
        }
    }
}

TEST(CliFormat, WholeNumbers)
{
    const int64_t ints[] = {0, 1, -1, 9, 10, 99, 100, -100, 999, 1000, 9999, 10000, 99999,
                            2147483647, -2147483648LL, INT64_MAX, INT64_MIN};
    for (int64_t v : ints) {
        char buf[kCliNumberMaxChars], want[32];
        EXPECT_EQ(std::string(buf, cli_put_int(buf, v)),
                  std::string(want, std::snprintf(want, sizeof want, "%lld", static_cast<long long>(v))));
    }
    // "-int" rounds to the nearest whole number: 0.09 * 1000 is 89.99999999999999.
    const struct {
        double value;
        int64_t whole;
    } rounding[] = {{0.09 * 1000, 90}, {12.9, 13}, {-3.7, -4}, {2.5, 3}, {-2.5, -3}, {0.49999999999999994, 0},
                    {NAN, 0}, {1e30, INT64_MAX}, {-1e30, INT64_MIN}};
    for (const auto& r : rounding)
        EXPECT_EQ(cli_round_whole(r.value), r.whole) << r.value;
}
