// Whole-file replacement: the new content arrives at once, the old file's
// mode stays unless told otherwise, and a failure leaves the old file alone.
#include "platform/file_replace.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Fixture that gives each test its own new folder under /tmp, made by mkdtemp and removed whole in
// TearDown. Counting the folder's entries then shows whether replace_file left a temporary file
// behind.
class FileReplace : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array and not a
        // pointer to a string literal.
        char pattern[] = "/tmp/file-replace-XXXXXX";
        // The assert stops the test before m_folder is used when no folder could be made.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
    }
    void TearDown() override { fs::remove_all(m_folder); }

    std::string path(const char* name) const { return (m_folder / name).string(); }

    static std::string content_of(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static unsigned mode_of(const std::string& file)
    {
        struct stat status {};
        // Masking with 07777 keeps the permission and special bits and drops the file-type bits. A
        // missing file reads as 0, so a case that expects a mode fails when the file is absent.
        return stat(file.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
    }

    // Counts only the folder's direct entries, which the tests compare with the number of files
    // they made themselves.
    size_t files_in_folder() const { return size_t(std::distance(fs::directory_iterator(m_folder), {})); }

    fs::path m_folder;
};

// Each case either makes a file with a set mode first or starts with no file, and asks for a mode
// or not. With no request, a new file is expected to get 0600 and an existing one to keep its
// mode; a requested mode wins in both cases.
TEST_F(FileReplace, ModeIsGivenKeptOrPrivate)
{
    struct Case {
        const char* name;
        std::optional<unsigned> existing_mode;  // nullopt: no file before
        std::optional<unsigned> requested;
        unsigned expected;
    };
    const Case cases[] = {
        {"new-private", std::nullopt, std::nullopt, 0600},
        {"new-given", std::nullopt, 0644, 0644},
        {"kept", 0640, std::nullopt, 0640},
        {"overridden", 0666, 0600, 0600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path(c.name);
        if (c.existing_mode) {
            // The ofstream temporary is closed at the end of the statement, so the file exists
            // with its content before chmod runs.
            std::ofstream(file) << "old";
            ASSERT_EQ(chmod(file.c_str(), *c.existing_mode), 0);
        }
        // The content has a NUL after "new", so the length constructor is needed:
        // std::string("new\0bytes", 9) keeps all nine bytes, where a plain char pointer would stop
        // after three.
        ASSERT_EQ(platform::replace_file(file, std::string("new\0bytes", 9), c.requested), platform::ReplaceResult::done);
        EXPECT_EQ(content_of(file), std::string("new\0bytes", 9));
        EXPECT_EQ(mode_of(file), c.expected);
    }
    // One file per case and nothing more, four in all.
    EXPECT_EQ(files_in_folder(), std::size(cases)) << "no temporary file is left";
}

TEST_F(FileReplace, AFolderThatCannotBeWrittenLeavesTheOldFile)
{
    const std::string file = path("kept");
    std::ofstream(file) << "old";
    // 0500 lets the process list and enter the folder but not create entries in it, so the new
    // content has nowhere to be written beside the old file.
    ASSERT_EQ(chmod(m_folder.c_str(), 0500), 0);
    // root writes anyway; the case needs a folder the process cannot write in.
    if (access(m_folder.c_str(), W_OK) == 0) {
        // When writing is still allowed, the folder is restored and the failure comes instead from
        // a target whose folder does not exist.
        ASSERT_EQ(chmod(m_folder.c_str(), 0700), 0);
        const std::string missing = path("no-such-folder/file");
        EXPECT_EQ(platform::replace_file(missing, "new"), platform::ReplaceResult::not_created);
    } else {
        EXPECT_EQ(platform::replace_file(file, "new"), platform::ReplaceResult::not_created);
        // Write permission comes back after the call so that TearDown can delete the folder's
        // contents.
        ASSERT_EQ(chmod(m_folder.c_str(), 0700), 0);
    }
    // Either branch must leave "kept" holding "old" and the folder holding that one file.
    EXPECT_EQ(content_of(file), "old");
    EXPECT_EQ(files_in_folder(), 1u);
}

TEST_F(FileReplace, WriteAllReportsADeviceThatTakesNothing)
{
    // /dev/full takes no byte.
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    int fd = open("/dev/full", O_WRONLY);
    ASSERT_GE(fd, 0);
    const char byte = 'x';
    // /dev/full fails every write with no space left, so even a single byte must make write_all
    // return false.
    EXPECT_FALSE(platform::write_all(fd, &byte, 1));
    close(fd);
}

TEST_F(FileReplace, WriteAllWritesEverythingThroughAPipe)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // 1 << 20 is 1,048,576 bytes.
    const std::string data(1 << 20, 'q');  // larger than a pipe's buffer: several partial writes
    std::string received;
    // The reader drains the pipe while write_all runs; without it the writer would block as soon
    // as the pipe's buffer filled.
    std::thread reader([&] {
        char buffer[65536];
        ssize_t n;
        while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
            received.append(buffer, size_t(n));
    });
    EXPECT_TRUE(platform::write_all(fds[1], data.data(), data.size()));
    // Closing the write end gives the reader end of file, so its read returns 0 and the join can
    // finish. Joining first would hang.
    close(fds[1]);
    reader.join();
    close(fds[0]);
    EXPECT_EQ(received, data);
}

}  // namespace
