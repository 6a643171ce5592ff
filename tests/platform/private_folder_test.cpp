// Private folders of helper processes: made for this user alone and named
// after their maker; at a start only those of makers that are gone are
// removed, and only this user's own folders of those names.
#include "platform/private_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// The id of a process that has ended.
int ended_process()
{
    // The child exits at once.
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    // After waitpid reaps the child, its id names no running process, which the test uses as a
    // maker that is gone.
    waitpid(child, nullptr, 0);
    return static_cast<int>(child);
}

TEST(PrivateFolder, AFolderIsTheMakersAloneAndNamedAfterIt)
{
    // The folder must lie directly in /tmp and be named with the prefix, this process's id and a
    // dash, with exactly owner_all permissions (0700).
    const auto folder = platform::make_private_folder(platform::kL2tpFolderPrefix);
    ASSERT_TRUE(folder);
    const std::string name = fs::path(*folder).filename().string();
    // rfind(..., 0) == 0 is a starts-with test on "kzr-l2tp-<pid>-".
    EXPECT_EQ(name.rfind("kzr-l2tp-" + std::to_string(getpid()) + "-", 0), 0u) << name;
    EXPECT_EQ(fs::path(*folder).parent_path(), "/tmp");
    EXPECT_EQ(fs::status(*folder).permissions(), fs::perms::owner_all);
    fs::remove_all(*folder);
}

TEST(PrivateFolder, OnlyThisUsersFoldersOfMakersThatAreGoneAreRemoved)
{
    // A scratch parent of the test's own, so only the folders it makes are there to be removed.
    char scratch[] = "/tmp/private-folder-test-XXXXXX";
    ASSERT_NE(mkdtemp(scratch), nullptr);
    const std::string parent = scratch;
    const std::string gone = std::to_string(ended_process());
    const std::string alive = std::to_string(getpid());
    struct Case {
        const char* why;
        std::string name;
        bool removed;
    };
    // Only the first case must be removed. Each other case differs from it in one way: a running
    // maker, another owner, a link, another prefix, no id in the name, or an id that is not a
    // number.
    const Case cases[] = {
        {"its maker is gone", "kzr-l2tp-" + gone + "-a1B2c3", true},
        {"its maker runs", "kzr-l2tp-" + alive + "-a1B2c3", false},
        {"another user's", "kzr-l2tp-" + gone + "-x1B2c3", false},
        {"a link to a folder", "kzr-l2tp-" + gone + "-y1B2c3", false},
        {"another prefix", "kzr_ovpn-" + gone + "-a1B2c3", false},
        {"no maker in the name", "kzr-l2tp-a1B2c3", false},
        {"a maker that is no number", "kzr-l2tp-12x4-a1B2c3", false},
    };
    for (const Case& c : cases) {
        const std::string path = parent + "/" + c.name;
        // The link points at a real folder, so removing it or its target would show through the
        // link; both must remain (see the check of target below).
        if (c.why == std::string("a link to a folder")) {
            fs::create_directory(parent + "/target");
            fs::create_directory_symlink(parent + "/target", path);
            continue;
        }
        fs::create_directory(path);
        // A file inside makes the removed folder non-empty, so its removal has to take the
        // contents too.
        std::ofstream(path + "/client.conf") << "remote 10.0.0.1\n";
        if (c.why == std::string("another user's")) {
            // Changing the owner needs the privilege to do so; the assert fails the test where the
            // process lacks it.
            ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
        }
    }

    // The scan is pointed at the scratch parent, not at /tmp.
    platform::remove_stale_private_folders("kzr-l2tp-", parent);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // symlink_status looks at the link itself and not its target. A removed case must be gone,
        // and every other must still exist.
        EXPECT_EQ(fs::exists(fs::symlink_status(parent + "/" + c.name)), !c.removed);
    }
    EXPECT_TRUE(fs::exists(parent + "/target"));
    fs::remove_all(parent);
}

}  // namespace
