// Native binary format: damaged files read as null with the reader's errors.
#include <gtest/gtest.h>

#include <string>

#include "native_sample.h"
#include "vorn/io/VornNativeBinary.h"

namespace {

// Bytes of a literal, zeros included.
template <size_t N>
std::string bytesOf(const char (&text)[N])
{
    return std::string(text, N - 1);
}

std::string writeBinary(VornDesign* design) { return writeWith(&vorn_vornbin_write, design); }

VornDesign* readBinary(const std::string& bytes, std::string* said = nullptr)
{
    return readWith(&vorn_vornbin_read, bytes, said);
}

TEST(VornNativeBinary, DamagedFilesReadAsNull)
{
    Sample m = makeSample();
    const std::string bytes = writeBinary(m.design);
    const struct {
        std::string bytes;
        const char* message;  // empty: none
    } cases[] = {
        {"Format = \"standard_3.0\"\n", ""},
        {"Format = \"standard_3.0\"\n\x01\x09", "Unknown object marker."},
        {bytes.substr(0, bytes.size() - 3), "IO error or EOF"},
        {bytesOf("Format = \"standard_3.0\"\n\x01\x04\x07\0\0\0\x01x\x01\0\x05\0\x01"), "Bad Object Identifier."},
    };
    for (const auto& c : cases) {
        std::string said;
        VornDesign* design = readBinary(c.bytes, &said);
        EXPECT_EQ(design, nullptr) << c.message;
        if (*c.message)
            EXPECT_NE(said.find(c.message), std::string::npos) << said;
        else
            EXPECT_EQ(said, "");
        delete design;
    }
    delete m.design;
}

// The design holding the dictionary of its own design object cannot be written: no reader could
// find that domain before reading it.
TEST(VornNativeBinary, DesignHoldingItsOwnDomainIsRefused)
{
    p21_schema();
    VornDesign* builtin = vorn_find_design("divazizu3_0");
    ASSERT_NE(builtin, nullptr);
    int32_t answer = 0;
    std::string said;
    writeWith(&vorn_vornbin_write, builtin, &answer, &said);
    EXPECT_EQ(answer, 1);
    EXPECT_NE(said.find("The domain of [divazizu3_0] must be in a different design"), std::string::npos) << said;
}

}  // namespace
