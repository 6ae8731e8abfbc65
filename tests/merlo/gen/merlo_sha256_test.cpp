// The banner's fingerprint: SHA-256 against the standard's test vectors.
#include <gtest/gtest.h>

#include "merlo/gen/merlo_sha256.h"

TEST(MerloSha256, StandardVectors)
{
    struct Row {
        std::string input;
        const char* digest;
    };
    // The 56-byte row is a padding edge case: the marker byte and the 8-byte length no longer fit
    // in the 64-byte block, so a second one is needed. The million-byte row runs through many
    // blocks.
    const Row rows[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    // A failure prints the input's length, since the longest input would flood the log.
    for (const Row& r : rows) EXPECT_EQ(merlo_sha256_hex(r.input), r.digest) << r.input.size() << " bytes";
}
