// The kernel's version as kzr_system reports it.
#include "kzr_system.h"
#include "system_internal.h"

#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <cstdio>

namespace {

TEST(OsVersion, TheReleaseTextGivesMajorTimesAHundredPlusMinor)
{
    struct Case {
        const char* release;
        int expected;
    };
    // Major 6 and minor 1 give 6 * 100 + 1 = 601, and "3.0-rc1" gives 300. Text with no minor, a
    // leading non-digit or a major of 1000 gives 0.
    const Case cases[] = {
        {"6.1.0-18-amd64", 601},
        {"5.10.0-28-cloud-amd64", 510},
        {"4.19.282", 419},
        {"6.8", 608},
        {"3.0-rc1", 300},
        {"", 0},
        {"6", 0},
        {"6.", 0},
        {"v6.1", 0},
        {"-6.1", 0},
        {"1000.1", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(system_version_from_release(c.release), c.expected) << c.release;
}

TEST(OsVersion, TheExportReportsTheRunningKernel)
{
    utsname system{};
    ASSERT_EQ(uname(&system), 0);
    unsigned major = 0;
    unsigned minor = 0;
    // The expected number is worked out separately, with %u.%u read from uname's release.
    ASSERT_EQ(std::sscanf(system.release, "%u.%u", &major, &minor), 2);
    EXPECT_EQ(get_os_version(), static_cast<int>(major * 100 + minor));
}

}  // namespace
