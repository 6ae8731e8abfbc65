// The program's start-up: once it has run, the type registry refuses classes registered late.
#include <gtest/gtest.h>

#include <string>

#include "app/plydrum_startup.h"
#include "support/message_capture.h"
#include "vorn/core/VornType.h"

namespace {

TEST(PlydrumStartup, ClosesTypeRegistration)
{
    plydrum_startup();
    static VornTypePtr late = nullptr;
    const std::string messages = capture_messages([] {
        vorn_type_registry().registerClass(&late, "late_class", 8, nullptr, nullptr, nullptr, nullptr);
    });
    EXPECT_EQ(late, nullptr);
    EXPECT_NE(messages.find("VornTypePtr must be created after VORN is initialized."), std::string::npos) << messages;
}

}  // namespace
