/*
 * Checks where user_file_path puts a user's file. When the program folder is writable, every kind
 * stays inside it and the XDG variables are ignored. When it is read-only, each kind goes to the
 * folder its XDG variable names, or to its fallback below $HOME when the variable is empty or
 * relative, under a "quillon" folder made with mode 0700. The read-only cases call user_file_path
 * in a forked child that switches to uid and gid 65534, and chown folders to that id, so they
 * depend on running as root; a child that cannot switch reports "child failed".
 */
#include "platform/program_folder.h"
#include "support/scoped_environment.h"
#include "support/temp_program_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <string>

namespace {

constexpr uid_t kNobody = 65534;

struct KindCase {
    platform::UserFileKind kind;
    const char* variable;
    const char* fallback;  // below $HOME
};

// Each kind with the variable that moves it and its fallback below $HOME; every test loops over
// all four.
constexpr std::array<KindCase, 4> kKinds = {{
    {platform::UserFileKind::settings, "XDG_CONFIG_HOME", ".config"},
    {platform::UserFileKind::cache, "XDG_CACHE_HOME", ".cache"},
    {platform::UserFileKind::state, "XDG_STATE_HOME", ".local/state"},
    {platform::UserFileKind::data, "XDG_DATA_HOME", ".local/share"},
}};

// The path user_file_path gives in a child that runs as "nobody", for whom a
// root-owned program folder is read-only as an installed one is for a user.
std::string path_as_nobody(platform::UserFileKind kind, const std::string& name)
{
    int channel[2];
    if (pipe(channel) != 0)
        return "pipe failed";
    // The child sets its group before its user, since after setuid it could no longer change
    // group; it exits 0 only when it has written the whole path, 2 when it cannot switch and 3 on
    // a short write.
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        if (setgid(kNobody) != 0 || setuid(kNobody) != 0)
            _exit(2);
        const std::string path = platform::user_file_path(kind, name);
        const ssize_t written = write(channel[1], path.data(), path.size());
        _exit(written == static_cast<ssize_t>(path.size()) ? 0 : 3);
    }
    // Closing the write end here lets read return 0 once the child exits; left open, the read loop
    // would never end.
    close(channel[1]);
    std::string path;
    char buffer[512];
    for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;)
        path.append(buffer, static_cast<size_t>(got));
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // Any failed child gives "child failed", which no expected path equals, so the test fails on
    // the comparison instead of on a partial path.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? path : "child failed";
}

// A folder that "nobody" may write to, as a user's home is theirs.
std::string home_for_nobody(const TempProgramFolder& folder)
{
    const std::string home = folder.file("home");
    std::filesystem::create_directory(home);
    EXPECT_EQ(chown(home.c_str(), kNobody, kNobody), 0);
    return home;
}

mode_t mode_of(const std::string& path)
{
    struct stat info {};
    // Only the permission bits are kept; a path that cannot be stat'ed gives 0, which fails any
    // mode check.
    return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

}  // namespace

TEST(UserFiles, AWritableProgramFolderKeepsEveryFileInIt)
{
    TempProgramFolder folder;
    ASSERT_TRUE(platform::program_folder_is_writable());
    for (const KindCase& kind : kKinds) {
        // /nowhere would be used if the variables counted; the check after the loop shows nothing
        // was made there.
        ScopedEnvironment xdg(kind.variable, "/nowhere");
        EXPECT_EQ(platform::user_file_path(kind.kind, "user/a/user.ini"), folder.file("user/a/user.ini")) << kind.variable;
    }
    EXPECT_FALSE(std::filesystem::exists("/nowhere"));
}

TEST(UserFiles, AReadOnlyProgramFolderSendsEachKindToItsXdgFolder)
{
    TempProgramFolder folder;  // root's, 0700 or 0755: read-only for nobody either way
    // 0755 lets 65534 pass through to its home below the folder without being able to write in the
    // folder itself.
    ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
    const std::string home = home_for_nobody(folder);
    for (const KindCase& kind : kKinds) {
        SCOPED_TRACE(kind.variable);
        const std::string base = home + "/set-" + kind.fallback;
        std::filesystem::create_directories(base);
        // The base belongs to 65534 so that the child may make the quillon folders inside it.
        ASSERT_EQ(chown(base.c_str(), kNobody, kNobody), 0);
        ScopedEnvironment xdg(kind.variable, base.c_str());

        const std::string path = path_as_nobody(kind.kind, "user/a/user.ini");

        EXPECT_EQ(path, base + "/quillon/user/a/user.ini");
        // The folders are made, and private: other users may not list accounts.
        EXPECT_EQ(mode_of(base + "/quillon"), 0700u);
        EXPECT_EQ(mode_of(base + "/quillon/user/a"), 0700u);
        EXPECT_FALSE(std::filesystem::exists(folder.file("user")));
    }
}

TEST(UserFiles, WithoutAnAbsoluteXdgVariableTheFolderIsItsDefaultBelowHome)
{
    TempProgramFolder folder;
    ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
    const std::string home = home_for_nobody(folder);
    ScopedEnvironment home_variable("HOME", home.c_str());
    for (const KindCase& kind : kKinds) {
        SCOPED_TRACE(kind.variable);
        // An empty value and a relative one are both passed over in favour of the fallback below
        // $HOME.
        for (const char* value : {"", "relative/folder"}) {
            ScopedEnvironment xdg(kind.variable, value);
            EXPECT_EQ(path_as_nobody(kind.kind, "route.journal"), home + "/" + kind.fallback + "/quillon/route.journal");
        }
    }
}
