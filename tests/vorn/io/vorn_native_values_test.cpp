// Value handlers of the native formats: the handler table's bounds, refusing defaults, and the
// conversions of the small primitive kinds through the int carrier.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/message_capture.h"
#include "vorn/core/vorn_builtin_types.h"
#include "vorn/io/vorn_native_values.h"

namespace {

// A format whose int handlers read a fixed value and record what they are given to write.
int32_t g_intRead = 0;
// Handlers are plain function pointers and cannot carry test data, so the value passes through
// these globals: a test sets g_intRead before a read and looks at g_intWritten after a write.
int32_t g_intWritten = 0;

void readFixedInt(IORoot*, VornIOState*, void* address, VornAttribute*, VornObject*, uint32_t)
{
    *static_cast<int32_t*>(address) = g_intRead;
}

void recordInt(IORoot*, VornIOState*, void* address, VornAttribute*, VornObject*, uint32_t)
{
    g_intWritten = *static_cast<int32_t*>(address);
}

// Replaces the int handlers alone. The other kinds keep what IORoot gives them, so a short or byte
// that reaches these two functions has gone through the int carrier.
struct IntFormat : IORoot {
    IntFormat() { setHandlers(kVornNodeInt, &readFixedInt, &recordInt); }
};

TEST(VornNativeValues, HandlersAreSetOnlyForKindsOneTo31)
{
    IntFormat format;
    // Kind 0 is the refusing entry that lookups beyond the table fall back on; letting it be set
    // would make unknown kinds look handled.
    for (VornNodeType kind : {0u, 32u, 40u}) format.setHandlers(kind, &readFixedInt, &recordInt);
    EXPECT_NE(format.readHandler(0), &readFixedInt);
    EXPECT_NE(format.writeHandler(0), &recordInt);
    format.setHandlers(31, &readFixedInt, &recordInt);
    EXPECT_EQ(format.readHandler(31), &readFixedInt);
    EXPECT_EQ(format.writeHandler(31), &recordInt);
    // Kinds beyond the table fall on kind 0, which refuses.
    EXPECT_EQ(format.readHandler(99), format.readHandler(0));
}

TEST(VornNativeValues, KindsWithoutHandlerAndEnumerationsWithoutAttributeEndTheWrite)
{
    IORoot root;
    VornIOState state;
    int32_t value = 0;
    // A plain IORoot has no int handlers. The null attribute and object passed below are why the
    // messages carry placeholder names, which are spelled differently for writing and reading.
    const struct {
        VornIOHandler handler;
        const char* message;
    } cases[] = {
        {root.writeHandler(kVornNodeInt), "Unknown primitive type '(<no-type>) <no-object>.<no-name>' (0)"},
        {root.readHandler(kVornNodeEntity), "Unknown primitive type '(<Null-Type>) <Null-Object>.Null-Name' (0)"},
        {root.writeHandler(kVornNodeEnum), "Attribute not specified"},
    };
    for (const auto& c : cases) {
        bool aborted = false;
        // The exception is caught inside the lambda so that the capture ends normally and still
        // returns its text.
        std::string said = capture_messages([&] {
            try {
                c.handler(&root, &state, &value, nullptr, nullptr, 0);
            } catch (const VornIOAbort&) {
                aborted = true;
            }
        });
        EXPECT_TRUE(aborted) << c.message;
        EXPECT_NE(said.find(c.message), std::string::npos) << said;
    }
}

TEST(VornNativeValues, SmallIntegersTravelAsInt)
{
    vorn_type_registry();
    IntFormat format;
    VornIOState state;
    // A negative value shows that the sign survives widening: -5 must not arrive as 65531.
    int16_t shortSlot = -5;
    g_intWritten = 0;
    format.writeHandler(kVornNodeShort)(&format, &state, &shortSlot, nullptr, nullptr, 0);
    EXPECT_EQ(g_intWritten, -5);

    g_intRead = 1234;
    shortSlot = 0;
    // readFixedInt stores four bytes and the slot has two, so the short handler has to pass an int
    // of its own and narrow the result.
    format.readHandler(kVornNodeShort)(&format, &state, &shortSlot, nullptr, nullptr, 0);
    EXPECT_EQ(shortSlot, 1234);

    uint8_t byteSlot = 0;
    // 200 is above 127, so a byte treated as signed would come back as -56.
    g_intRead = 200;
    format.readHandler(kVornNodeByte)(&format, &state, &byteSlot, nullptr, nullptr, 0);
    EXPECT_EQ(byteSlot, 200);
}

}  // namespace
