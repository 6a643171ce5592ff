// The adapter installer: what it makes and removes, and its exit codes.
#include "netns/ovpn_process.h"

#include "support/scoped_environment.h"
#include "support/temp_program_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

namespace {

// The uid the tests pass as PKEXEC_UID and later switch to.
constexpr uid_t kUser = 65534;

long adapter_owner(const std::string& name)
{
    // The owner attribute reads -1 for an adapter nobody owns. When the file cannot be opened,
    // `owner` keeps its -1 as well.
    std::ifstream in("/sys/class/net/" + name + "/owner");
    long owner = -1;
    in >> owner;
    return owner;
}

// A desktop's /dev/net/tun is open to everybody (the device only lets a user
// attach to an adapter of theirs); a sandbox may keep it root's. The child
// sees such a node in a mount namespace of its own.
bool open_tun_node_for_everybody(const std::string& scratch_node)
{
    // Removes a node left by an earlier run, so that mknod does not fail because the path exists.
    unlink(scratch_node.c_str());
    // Marking every mount private after unshare keeps the bind mount over /dev/net/tun from
    // reaching the parent's namespace. chmod follows mknod because the umask may have stripped
    // bits from 0666.
    return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
        && mknod(scratch_node.c_str(), S_IFCHR | 0666, makedev(10, 200)) == 0 && chmod(scratch_node.c_str(), 0666) == 0
        && mount(scratch_node.c_str(), "/dev/net/tun", nullptr, MS_BIND, nullptr) == 0;
}

// Whether `uid`, with no privilege at all, can open the adapter as openvpn does.
bool user_can_open(uid_t uid, const std::string& name, const std::string& scratch_node)
{
    const pid_t child = fork();
    if (child == 0) {
        // setgid has to come before setuid, since after setuid the child lacks the privilege to
        // change its group. Exit 2 means setup failed, and the parent counts that as not able to
        // open.
        if (!open_tun_node_for_everybody(scratch_node) || setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0)
            _exit(2);
        const int fd = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
        ifreq request{};
        request.ifr_flags = IFF_TUN | IFF_NO_PI;
        // Copying at most IFNAMSIZ - 1 bytes keeps the zero that ifreq{} put at the end.
        std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
        // _exit ends the child without running the parent's exit handlers or flushing its buffers
        // a second time.
        _exit(fd >= 0 && ioctl(fd, TUNSETIFF, &request) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(KsvpninstallTest, ThroughPkexecTheAdapterBecomesTheUsersAndOnlyTheShippedDescriptionIsRead)
{
    const TempProgramFolder folder;
    folder.copy_from_build("driver");
    folder.write_file("elsewhere.inf", "Adapter=kestrunvpn\n");
    const std::string installer = folder.file("driver/ksvpninstall");
    const std::string inf = folder.file("driver/kestrunvpn.inf");
    const std::string node = folder.file("tun");
    // Starts from no adapter, whatever an earlier run left behind.
    ASSERT_EQ(run_program(installer, {"remove", "kestrunvpn"}), 0);

    // Installed by root alone, the adapter has no owner.
    ASSERT_EQ(run_program(installer, {"install", inf, "kestrunvpn"}), 0);
    EXPECT_EQ(adapter_owner("kestrunvpn"), -1);

    // From here on the installer sees PKEXEC_UID, as if kUser had started it through pkexec.
    ScopedEnvironment pkexec("PKEXEC_UID", std::to_string(kUser));
    // A description outside the driver folder is refused with 2 even though it names the adapter,
    // and ownership stays as it was.
    EXPECT_EQ(run_program(installer, {"install", folder.file("elsewhere.inf"), "kestrunvpn"}), 2);
    EXPECT_EQ(adapter_owner("kestrunvpn"), -1);

    // The existing adapter changes hands; a fresh one is made the user's.
    EXPECT_EQ(run_program(installer, {"install", inf, "kestrunvpn"}), 0);
    EXPECT_EQ(adapter_owner("kestrunvpn"), static_cast<long>(kUser));
    EXPECT_TRUE(user_can_open(kUser, "kestrunvpn", node));
    ASSERT_EQ(run_program(installer, {"remove", "kestrunvpn"}), 0);
    EXPECT_EQ(run_program(installer, {"install", inf, "kestrunvpn"}), 0);
    EXPECT_EQ(adapter_owner("kestrunvpn"), static_cast<long>(kUser));
    EXPECT_TRUE(user_can_open(kUser, "kestrunvpn", node));
    // 1000 is simply some uid other than kUser.
    EXPECT_FALSE(user_can_open(1000, "kestrunvpn", node));  // and no other user
    EXPECT_EQ(run_program(installer, {"remove", "kestrunvpn"}), 0);
}

TEST(KsvpninstallTest, InstallsAndRemovesTheAdapterAndTellsWhatHappened)
{
    const TempProgramFolder folder;
    folder.copy_from_build("driver");
    folder.write_file("other.inf", "; another adapter\n[Adapter]\nAdapter=kestrunvpn2\n");
    folder.write_file("loopback.inf", "Adapter = lo\n");
    folder.write_file("empty.inf", "; nothing here\n");
    const std::string installer = folder.file("driver/ksvpninstall");
    const std::string inf = folder.file("driver/kestrunvpn.inf");

    // One installer run: its arguments, the exit code expected, and whether kestrunvpn should
    // exist afterwards.
    struct Step {
        std::vector<std::string> arguments;
        int exit_code;
        bool adapter_after;
    };
    // Each step starts from the state the previous one left. The expected codes are 0 for success,
    // including adapters already present or already gone; 2 for a description that names another
    // adapter, names none, or is missing; 4 for an adapter that exists but is not a TUN one; and 1
    // for a bad name or command line.
    const Step steps[] = {
        {{"remove", "kestrunvpn"}, 0, false},
        {{"install", inf, "kestrunvpn"}, 0, true},
        {{"install", inf, "kestrunvpn"}, 0, true},  // already there
        {{"install", folder.file("other.inf"), "kestrunvpn"}, 2, true},
        {{"install", folder.file("empty.inf"), "kestrunvpn"}, 2, true},
        {{"install", folder.file("missing.inf"), "kestrunvpn"}, 2, true},
        {{"install", folder.file("loopback.inf"), "lo"}, 4, true},
        {{"remove", "lo"}, 4, true},
        {{"install", inf, "../kestrunvpn"}, 1, true},
        {{"install", inf, "a-name-longer-than-sixteen"}, 1, true},
        {{"remove"}, 1, true},
        {{"uninstall", "kestrunvpn"}, 1, true},
        {{}, 1, true},
        {{"remove", "kestrunvpn"}, 0, false},
        {{"remove", "kestrunvpn"}, 0, false},  // already gone
        {{"install", inf, "kestrunvpn"}, 0, true},
    };
    for (const Step& step : steps) {
        // The arguments are joined only to label a failure message.
        std::string command;
        for (const std::string& argument : step.arguments)
            command += argument + " ";
        EXPECT_EQ(run_program(installer, step.arguments), step.exit_code) << command;
        EXPECT_EQ(tun_adapter_exists("kestrunvpn"), step.adapter_after) << command;
    }
    // The installer must never have turned lo into a TUN adapter.
    EXPECT_FALSE(tun_adapter_exists("lo"));
}

}  // namespace
