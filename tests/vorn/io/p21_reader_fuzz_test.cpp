// Fuzz target of the exchange-file reader: a libFuzzer-style entry point, and a test that feeds it
// mutated files for a bounded time (PLYDRUM_FUZZ_SECONDS, default 3) so it runs under the sanitizers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "io_test_files.h"
#include "support/p21_test_schema.h"
#include "vorn/core/VornMessage.h"
#include "vorn/io/VornP21Reader.h"

// Puts one input through a complete read and throws the result away. The answer is 0 whatever the
// reader makes of the bytes, so a failure shows only as a crash, a hang or a sanitizer report.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    p21_schema();
    // Static, so the sink is opened once per process and repeated runs share one handle.
    static FILE* sink = std::fopen("/dev/null", "w");
    VornErrorReporter* reporter = vorn_error_reporter();
    FILE* saved = reporter->output;
    // Messages about malformed input go to the sink until the saved output is put back below; the
    // reporter outlives this call.
    reporter->output = sink;
    {
        // At most 61 bytes arrive per fill, so longer tokens straddle fills. Passing the size
        // keeps null bytes inside the data.
        StringInput input(std::string(reinterpret_cast<const char*>(data), size), 61, "fuzz.stp");
        VornP21Reader reader;
        // A null result needs no check, since deleting null does nothing.
        delete reader.read(&input, "fuzz.stp");
    }
    reporter->output = saved;
    return 0;
}

namespace {

const char* const kSeeds[] = {
    "ISO-10303-21;HEADER;FILE_DESCRIPTION(('f'),'2;1');FILE_NAME('f','',(''),(''),'','','');"
    "FILE_SCHEMA(('P21_TST_SCHEMA'));ENDSEC;DATA;#1=TST_POINT(1.,'a');#2=P_SUB(2.,'b',3);"
    "#3=P_ITEM('It''s \\X2\\00E9\\X0\\',42,.U.,.FAST.,\"0FF\",#1,P_LENGTH(2.5),(#1,#2,#9),((#2),(#1,#9),()),"
    "(1.,2.5,-3.));#4=(P_A(7)P_B(2.5));#5=(P_A(3)TST_POINT(4.,'p'));#6=P_ITEM('s',1,.T.,.SLOW.,$,#9,#9,$,$,$);"
    "#7=P_OTHER(1);#9=TST_POINT(9.,'n');ENDSEC;END-ISO-10303-21;",
    "ISO-10303-21;HEADER;FILE_DESCRIPTION((''),'4;1');FILE_NAME('','',(''),(''),'','','');"
    "FILE_SCHEMA(('P21_TST_SCHEMA'));ENDSEC;ANCHOR;<a>=#1;<b>=#8;ENDSEC;REFERENCE;#8=<o.stp#1>;ENDSEC;"
    "DATA('p',('P21_TST_SCHEMA','X'));#1=TST_POINT(1.,'a');#2=&SCOPE #3=TST_POINT(3.,'c');ENDSCOPE/#3/"
    "P_ITEM('x',1,.T.,.SLOW.,$,#8,'lbl',$,$,$);ENDSEC;DATA('q',('P21_TST_SCHEMA'));#10=P_OTHER(2);ENDSEC;"
    "END-ISO-10303-21;",
};

// Inserted whole, because single random bytes would seldom form them.
const char* const kTokens[] = {"(", ")", ",", ";", "'", "#1", "#3=", "$", "*", "DATA", "ENDSEC", "&SCOPE",
                               "ENDSCOPE", "\\X2\\", "\\X0\\", ".T.", "1.E99", "99999999999", "/*", "\"",
                               "P_ITEM(", "TST_POINT", "(P_A(1)", "<x>=", "#0", "#4294967296", "!U(", "HEADER;"};

std::string mutate(std::string s, std::mt19937& rng)
{
    // Gives 0 to n - 1, and 0 for n = 0, where n - 1 would wrap to the largest size_t.
    auto pick = [&](size_t n) { return n ? std::uniform_int_distribution<size_t>(0, n - 1)(rng) : 0; };
    for (int steps = 1 + static_cast<int>(pick(4)); steps > 0; --steps) {
        size_t at = pick(s.size() + 1);
        switch (pick(5)) {
        case 0:
            if (!s.empty()) s[pick(s.size())] = static_cast<char>(pick(256));
            break;
        case 1: s.insert(at, kTokens[pick(sizeof kTokens / sizeof *kTokens)]); break;
        case 2: s.erase(at, pick(16)); break;
        case 3:
            if (at < s.size()) s.insert(at, s.substr(at, pick(64)));
            break;
        default: s.resize(at); break;
        }
    }
    return s;
}

TEST(VornP21ReaderFuzz, MutatedFilesNeverBreakTheReader)
{
    const char* env = std::getenv("PLYDRUM_FUZZ_SECONDS");
    // Text that atof cannot read counts as 0 seconds, and then only the unchanged seeds run.
    const double budget = env ? std::atof(env) : 3.0;
    std::mt19937 rng(20261213);
    const auto start = std::chrono::steady_clock::now();
    uint64_t runs = 0;
    for (const char* seed : kSeeds) {
        std::string s(seed);
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    }
    while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < budget) {
        // A run starts from an unchanged seed, the two taken in turn, so edits do not pile up from
        // one run to the next.
        std::string s = mutate(kSeeds[runs % (sizeof kSeeds / sizeof *kSeeds)], rng);
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size());
        ++runs;
    }
    RecordProperty("runs", std::to_string(runs));
}

}  // namespace
