/*
 * Tests IniFile, which reads and edits a settings file at a path and writes it back on save.
 * Section and key names match without regard to case and blanks around them, and the first of two
 * sections with the same name wins. Numbers that do not parse fall back to the caller's default,
 * and names or values that would change the file's structure are refused. Writes edit the kept
 * text in place, so comments, odd lines, CRLF and a byte order mark survive, and save must keep
 * the file's mode. Each test works in its own TempProgramFolder.
 */
#include "platform/ini_file.h"

#include "support/temp_program_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using platform::IniFile;

namespace {

// A file with the shapes real settings files take: a comment, a line before any
// section, an odd line without '=', quoted values, blank lines, letter cases.
const char* const kSample =
    "orphan=before any section\n"
    "; a comment\n"
    "[Login]\n"
    "Account = alice \n"
    "odd line without equals\n"
    "quoted=\"  spaced  \"\n"
    "number=42\n"
    "hex=$1F\n"
    "bad=12abc\n"
    "huge=99999999999\n"
    "\n"
    "[userlist]\n"
    "zed=zed\n"
    "amy=amy\n"
    "bob=bob\n"
    "[login]\n"
    "account=shadowed by the first section\n";

// One lookup and its expected value; nullptr means value() must come back empty.
struct ReadCase {
    const char* section;
    const char* key;
    const char* expected;  // nullptr: no value
};

class IniFileTest : public ::testing::Test {
protected:
    // Rewrites sample.ini on every call, so a test that saves changes starts from the same text as
    // the others.
    IniFile sample() const
    {
        folder.write_file("sample.ini", kSample);
        return IniFile(folder.file("sample.ini"));
    }

    TempProgramFolder folder;
};

TEST_F(IniFileTest, ReadsValuesWithoutRegardToLetterCase)
{
    const IniFile file = sample();
    // The value of "Account" has blanks around it but reads as "alice", while the quoted value
    // keeps its inner blanks without the quotes. "orphan" lies before any section and the odd line
    // has no '=', so neither is a key of any section.
    const ReadCase cases[] = {
        {"login", "account", "alice"},
        {"LOGIN", "ACCOUNT", "alice"},
        {"Login", "quoted", "  spaced  "},
        {"login", "odd line without equals", nullptr},
        {"login", "orphan", nullptr},
        {"login", "missing", nullptr},
        {"missing", "account", nullptr},
        {"userlist", "AMY", "amy"},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        const auto value = file.value(c.section, c.key);
        // An assert, so that a case with a missing value stops before *value is read.
        ASSERT_EQ(value.has_value(), c.expected != nullptr);
        if (c.expected) {
            EXPECT_EQ(*value, c.expected);
        }
    }
}

TEST_F(IniFileTest, NumbersFallBackToTheDefaultWhenTheyDoNotParse)
{
    const IniFile file = sample();
    EXPECT_EQ(file.read_int("login", "number", -1), 42);
    // "$1F" is read as hexadecimal: 0x1F is 31.
    EXPECT_EQ(file.read_int("login", "hex", -1), 31);
    // "12abc" has trailing letters and "99999999999" is too large, so both must give the default
    // rather than a partial or wrapped number.
    EXPECT_EQ(file.read_int("login", "bad", -1), -1);
    EXPECT_EQ(file.read_int("login", "huge", -1), -1);
    EXPECT_EQ(file.read_int("login", "account", 7), 7);
    EXPECT_EQ(file.read_int("login", "missing", 7), 7);
    // 42 reads as true. "alice" is not a number, so read_bool returns whichever default it is
    // given.
    EXPECT_TRUE(file.read_bool("login", "number", false));
    EXPECT_TRUE(file.read_bool("login", "account", true));
    EXPECT_FALSE(file.read_bool("login", "account", false));
    EXPECT_EQ(file.read_string("nowhere", "x", "fallback"), "fallback");
}

TEST_F(IniFileTest, ListsSectionsAndKeysInFileOrder)
{
    const IniFile file = sample();
    // Names keep their spelling and file order. "Login" and "login" are both listed although
    // lookups treat them as one name.
    EXPECT_EQ(file.section_names(), (std::vector<std::string>{"Login", "userlist", "login"}));
    EXPECT_EQ(file.key_names("USERLIST"), (std::vector<std::string>{"zed", "amy", "bob"}));
    // The lookup finds only the first section, [Login]. The odd line, the blank line and the key
    // of the later [login] section are not among its keys.
    EXPECT_EQ(file.key_names("login"), (std::vector<std::string>{"Account", "quoted", "number", "hex", "bad", "huge"}));
    EXPECT_TRUE(file.key_names("missing").empty());
}

TEST_F(IniFileTest, WritesInPlaceAndKeepsEverythingElse)
{
    IniFile file = sample();
    // The line changes in place and is written back as "Account=bob": the key keeps its original
    // spelling and the blanks around the old value go.
    ASSERT_TRUE(file.write_string("LOGIN", "account", "bob"));   // existing key, other case
    ASSERT_TRUE(file.write_string("userlist", "carl", "carl"));  // new key, after the last one
    ASSERT_TRUE(file.write_int("new", "count", -3));             // new section, at the end
    ASSERT_TRUE(file.save());

    // Everything not written to stays byte for byte. The new key follows bob, and the new section
    // comes last.
    EXPECT_EQ(folder.read_file("sample.ini"),
              "orphan=before any section\n"
              "; a comment\n"
              "[Login]\n"
              "Account=bob\n"
              "odd line without equals\n"
              "quoted=\"  spaced  \"\n"
              "number=42\n"
              "hex=$1F\n"
              "bad=12abc\n"
              "huge=99999999999\n"
              "\n"
              "[userlist]\n"
              "zed=zed\n"
              "amy=amy\n"
              "bob=bob\n"
              "carl=carl\n"
              "[login]\n"
              "account=shadowed by the first section\n"
              "[new]\n"
              "count=-3\n");
}

TEST_F(IniFileTest, EraseRemovesTheWholeSectionOnly)
{
    IniFile file = sample();
    // "userList" names the section written "userlist", which goes with all its keys. erase_key
    // removes just the one line from the first login section.
    file.erase_section("userList");
    file.erase_key("login", "bad");
    ASSERT_TRUE(file.save());
    const IniFile reread(folder.file("sample.ini"));
    EXPECT_EQ(reread.section_names(), (std::vector<std::string>{"Login", "login"}));
    EXPECT_FALSE(reread.value("login", "bad"));
    EXPECT_EQ(reread.read_string("login", "number", ""), "42");
}

TEST_F(IniFileTest, KeepsCrlfLineBreaksAndAByteOrderMark)
{
    // The file starts with a UTF-8 byte order mark and uses CRLF. The mark must not hide [a], and
    // the added line must get CRLF like the others.
    folder.write_file("crlf.ini", "\xEF\xBB\xBF[a]\r\nk=v\r\n");
    IniFile file(folder.file("crlf.ini"));
    EXPECT_EQ(file.read_string("a", "k", ""), "v");
    ASSERT_TRUE(file.write_string("a", "n", "2"));
    ASSERT_TRUE(file.save());
    EXPECT_EQ(folder.read_file("crlf.ini"), "\xEF\xBB\xBF[a]\r\nk=v\r\nn=2\r\n");
}

TEST_F(IniFileTest, RefusesTextThatWouldBreakTheFile)
{
    IniFile file(folder.file("new.ini"));
    // Each of these would read back as something else: a line break could start a section, '='
    // would split the key, ']' would end the section name, and a blank key trims to nothing. Once
    // all are refused, no section has been made.
    EXPECT_FALSE(file.write_string("s", "k", "line\n[injected]"));
    EXPECT_FALSE(file.write_string("s", "k=x", "v"));
    EXPECT_FALSE(file.write_string("s]x", "k", "v"));
    EXPECT_FALSE(file.write_string("s", " ", "v"));
    EXPECT_FALSE(file.write_string("s", "[section", "v"));   // would read back as a section
    EXPECT_FALSE(file.write_string("s", " ;comment", "v"));  // would read back as a comment
    EXPECT_TRUE(file.section_names().empty());
}

TEST_F(IniFileTest, NamesWithBlanksAroundThemAreTheSameNames)
{
    IniFile file(folder.file("blanks.ini"));
    // " alice ", "alice" and "\talice" all trim to "alice", and " userlist " trims to "userlist",
    // so the three writes set one key in one section.
    for (const char* account : {" alice ", "alice", "\talice"})
        ASSERT_TRUE(file.write_string(" userlist ", account, "alice"));
    ASSERT_TRUE(file.save());
    const IniFile reread(folder.file("blanks.ini"));
    EXPECT_EQ(reread.section_names(), std::vector<std::string>{"userlist"});
    EXPECT_EQ(reread.key_names("userlist"), std::vector<std::string>{"alice"});
    EXPECT_EQ(reread.read_string("userlist", " alice ", ""), "alice");
}

TEST_F(IniFileTest, MissingFileReadsEmptyAndSaveCreatesIt)
{
    IniFile file(folder.file("absent.ini"));
    EXPECT_TRUE(file.section_names().empty());
    EXPECT_EQ(file.read_int("s", "k", 5), 5);
    ASSERT_TRUE(file.write_bool("s", "k", true));
    ASSERT_TRUE(file.save());
    // A new file gets LF line ends, and true is written as 1.
    EXPECT_EQ(folder.read_file("absent.ini"), "[s]\nk=1\n");
}

TEST_F(IniFileTest, SaveIntoAMissingFolderFailsAndKeepsNothingHalfWritten)
{
    IniFile file(folder.file("no/such/folder/x.ini"));
    ASSERT_TRUE(file.write_string("s", "k", "v"));
    // write_string only changes what is held in memory, so it succeeds; the missing folder makes
    // save fail.
    EXPECT_FALSE(file.save());
}

TEST_F(IniFileTest, SaveKeepsTheFilesPermissions)
{
    folder.write_file("private.ini", "[s]\nk=v\n");
    chmod(folder.file("private.ini").c_str(), 0600);
    IniFile file(folder.file("private.ini"));
    ASSERT_TRUE(file.write_string("s", "k", "w"));
    ASSERT_TRUE(file.save());
    struct stat info {};
    ASSERT_EQ(stat(folder.file("private.ini").c_str(), &info), 0);
    // Masking with 0777 compares only the permission bits. save must keep 0600 and not give the
    // file another mode.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

}  // namespace
