// The display profile read from the X11 root window.

#include "platform/system/display_profile.h"
#include "tests/platform/system/virtual_display.h"

#include <gtest/gtest.h>

namespace {

using orx::test::DisplayEnv;

// Neither an unset DISPLAY nor an unreachable server may fail in any other way than an empty
// result.
TEST(DisplayProfile, NoDisplayGivesNone)
{
    {
        // The inner scope puts DISPLAY back before the second case starts.
        DisplayEnv env(nullptr);
        EXPECT_TRUE(orx::platform::displayICCProfile().empty());
    }
    DisplayEnv env(":4711"); // a display nobody serves
    EXPECT_TRUE(orx::platform::displayICCProfile().empty());
}

TEST(DisplayProfile, ReadsTheRootWindowProperty)
{
    orx::test::VirtualDisplay display;
    if (!display.available()) GTEST_SKIP() << "no virtual X server (Xvfb, xprop)";
    DisplayEnv env(display.name().c_str());
    EXPECT_TRUE(orx::platform::displayICCProfile().empty()) << "no property yet";
    // The 0 before the last byte would cut the result short if the property were read as a C
    // string.
    const std::vector<unsigned char> bytes = {97, 99, 115, 112, 0, 255};
    ASSERT_TRUE(display.setProfile(bytes));
    EXPECT_EQ(orx::platform::displayICCProfile(), bytes);
}

} // namespace
