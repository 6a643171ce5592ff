// Naming a game's program: a running process, or a file resolved to the path
// the kernel shows for the processes that run it.
#include "games/game_program_pick.h"

#include "platform/process.h"
#include "support/child_process.h"
#include "support/temp_program_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Returns the entry for this process id, or null when the list has none.
const RunningProgram* find_pid(const std::vector<RunningProgram>& programs, int pid)
{
    const auto found = std::find_if(programs.begin(), programs.end(), [pid](const RunningProgram& p) { return p.pid == pid; });
    return found == programs.end() ? nullptr : &*found;
}

class ProgramFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder path is made canonical, so the expected paths match resolved paths even when
        // the temporary folder lies behind a link.
        root = fs::canonical(folder.path()).string();
        folder.write_file("games/wow/Wow.exe", "#!/bin/sh\n");
        // The owner has all rights and the others may execute. These are the usual permissions for
        // a program.
        fs::permissions(root + "/games/wow/Wow.exe", fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        folder.write_file("games/readme.txt", "not a program\n");
        folder.write_file("games/others-only", "#!/bin/sh\n");
        // The file is executable only for others, not for its owner, and the cases still expect it
        // to count as usable.
        fs::permissions(root + "/games/others-only", fs::perms::owner_read | fs::perms::others_exec);
        fs::create_symlink(root + "/games/wow/Wow.exe", root + "/games/wow-link");
        // The link target is relative and resolves against the link's own folder, so a path
        // through this link ends in games/wow.
        fs::create_symlink("wow", root + "/games/relative-folder-link");
        // This link points at a file that is never created. The cases expect it to be reported as
        // missing, the same as the absent target.
        fs::create_symlink(root + "/games/gone", root + "/games/dangling");
    }

    TempProgramFolder folder;
    std::string root;
};

TEST_F(ProgramFileTest, AFileIsCheckedAndResolvedAsTheKernelWouldShowIt)
{
    // Each refused case expects an empty resolved path. A directory counts as not executable, and
    // an empty string counts as not absolute.
    const struct {
        std::string path;
        ProgramFileCheck check;
        std::string resolved;
    } cases[] = {
        {root + "/games/wow/Wow.exe", ProgramFileCheck::usable, root + "/games/wow/Wow.exe"},
        {root + "/games/wow-link", ProgramFileCheck::usable, root + "/games/wow/Wow.exe"},
        {root + "/games/relative-folder-link/Wow.exe", ProgramFileCheck::usable, root + "/games/wow/Wow.exe"},
        {root + "/games/./wow/../wow//Wow.exe", ProgramFileCheck::usable, root + "/games/wow/Wow.exe"},
        {root + "/games/others-only", ProgramFileCheck::usable, root + "/games/others-only"},
        {"games/wow/Wow.exe", ProgramFileCheck::not_absolute, ""},
        {"./Wow.exe", ProgramFileCheck::not_absolute, ""},
        {"", ProgramFileCheck::not_absolute, ""},
        {root + "/games/gone", ProgramFileCheck::missing, ""},
        {root + "/games/dangling", ProgramFileCheck::missing, ""},
        {root + "/games/readme.txt", ProgramFileCheck::not_executable, ""},
        {root + "/games/wow", ProgramFileCheck::not_executable, ""},
    };
    for (const auto& c : cases) {
        const ProgramFile file = resolve_program_file(c.path);
        EXPECT_EQ(file.check, c.check) << c.path;
        EXPECT_EQ(file.path, c.resolved) << c.path;
    }
}

TEST(RunningPrograms, AChildIsListedWithTheExecutableAFileChoiceResolvesTo)
{
    // /bin/sleep goes through the /bin link on a merged-/usr system, as a
    // launcher's path often goes through a link: both choices must meet.
    ChildProcess child("/bin/sleep", {"30"});
    // The list is only read after the child has been seen running as /bin/sleep.
    ASSERT_TRUE(child.wait_until_running_as("/bin/sleep", 10));

    const std::vector<RunningProgram> programs = running_programs();
    const RunningProgram* listed = find_pid(programs, child.pid());
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->name, "sleep");
    // The listed executable has its links resolved, so it equals what resolve_program_file returns
    // for the link path /bin/sleep.
    EXPECT_EQ(listed->executable, fs::canonical("/bin/sleep").string());
    EXPECT_EQ(resolve_program_file("/bin/sleep").path, listed->executable);

    // The test process itself is expected to be absent from the list.
    EXPECT_EQ(find_pid(programs, platform::own_process_id()), nullptr) << "the client is no game";
    EXPECT_TRUE(std::all_of(programs.begin(), programs.end(), [](const RunningProgram& p) { return p.executable.starts_with('/'); }))
        << "kernel threads and unreadable processes are left out";
    // The list is expected to be sorted by name, with ties broken by process id.
    EXPECT_TRUE(std::is_sorted(programs.begin(), programs.end(), [](const RunningProgram& a, const RunningProgram& b) {
        return a.name < b.name || (a.name == b.name && a.pid < b.pid);
    }));
}

TEST_F(ProgramFileTest, AProcessWhoseFileIsGoneIsNotOffered)
{
    const std::string copy = root + "/games/sleep-copy";
    fs::copy_file("/bin/sleep", copy);
    // The copy gets owner rights, including execute, so the child can start from it.
    fs::permissions(copy, fs::perms::owner_all);
    ChildProcess child(copy, {"30"});
    ASSERT_TRUE(child.wait_until_running_as(copy, 10));
    ASSERT_NE(find_pid(running_programs(), child.pid()), nullptr) << "listed while its file is there";

    // The child keeps running after its file is removed. Only whether it is listed changes.
    fs::remove(copy);
    EXPECT_EQ(find_pid(running_programs(), child.pid()), nullptr) << "its path would name no file the game runs from";
}

}  // namespace
