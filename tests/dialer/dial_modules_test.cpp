// The PPTP and L2TP entries of the module table: PPTP is always ready, L2TP
// follows the registry's ProhibitIpSec value as it stood at start-up.
#include "connection/dial_modules.h"

#include "platform/registry.h"
#include "support/log_capture.h"
#include "support/temp_program_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace {

// The RasMan parameters key whose ProhibitIpSec value decides L2TP availability, read and written
// through platform::RegistryKey.
constexpr const char* kKey = "SYSTEM\\CurrentControlSet\\Services\\RasMan\\Parameters";

// Empty when the key cannot be opened; otherwise whatever get_string returns for ProhibitIpSec,
// which the tests compare with a dword text or with no value.
std::optional<std::string> stored_value()
{
    platform::RegistryKey key;
    if (!key.open(platform::RegistryHive::local_machine, kKey))
        return std::nullopt;
    return key.get_string("ProhibitIpSec");
}

TEST(DialModules, PptpIsAlwaysReadyAndHasNoDialAddress)
{
    Tmodule_pptp pptp;
    fill_pptp_module(pptp);
    ASSERT_NE(pptp.init, nullptr);
    // PPTP needs no setup, so init reports 1 straight away.
    EXPECT_EQ(pptp.init(), 1);
    EXPECT_EQ(pptp.version(), 1);
    std::string address = "stale";
    // The stale text proves getDialIp clears the address rather than leaving it as it was.
    pptp.getDialIp(address);
    EXPECT_EQ(address, "");
}

TEST(DialModules, L2tpHasNoDialAddress)
{
    Tmodule_l2tp l2tp;
    fill_l2tp_module(l2tp);
    EXPECT_EQ(l2tp.version(), 1);
    std::string address = "stale";
    l2tp.getDialIp(address);
    EXPECT_EQ(address, "");
}

TEST(DialModules, L2tpFollowsProhibitIpSecAndSetsItForTheNextStart)
{
    struct Case {
        const char* name;
        const char* before;  // the stored text; nullptr: no value
        int status;
        const char* after;
    };
    // Only a stored dword that is not zero gives status 1 and is left alone. A missing value,
    // zero, plain text or a bad number gives 0 and is replaced by dword:00000001.
    const Case cases[] = {
        {"set to 1", "dword:00000001", 1, "dword:00000001"},
        {"set to another nonzero number", "dword:00000002", 1, "dword:00000002"},
        {"missing", nullptr, 0, "dword:00000001"},
        {"zero", "dword:00000000", 0, "dword:00000001"},
        {"a string", "1", 0, "dword:00000001"},
        {"not a number", "dword:zz", 0, "dword:00000001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder, so a value stored in one case is not seen by the next.
        TempProgramFolder folder;
        platform::RegistryKey key;
        ASSERT_TRUE(key.open(platform::RegistryHive::local_machine, kKey));
        // An unrelated value is stored first so the test can show that init's write keeps the
        // key's other values.
        ASSERT_TRUE(key.set_string("Other", "kept"));
        if (c.before) {
            ASSERT_TRUE(key.set_string("ProhibitIpSec", c.before));
        }
        // The key is closed before init so the module sees what was just stored.
        ASSERT_TRUE(key.close());

        Tmodule_l2tp l2tp;
        fill_l2tp_module(l2tp);
        EXPECT_EQ(l2tp.init(), c.status);
        EXPECT_EQ(stored_value(), c.after);

        platform::RegistryKey reader;
        ASSERT_TRUE(reader.open(platform::RegistryHive::local_machine, kKey));
        EXPECT_EQ(reader.get_string("Other"), "kept");
        // The next start finds the value the first one wrote.
        EXPECT_EQ(l2tp.init(), 1);
    }
}

TEST(DialModules, L2tpIsUnavailableWhenTheRegistryCannotBeWritten)
{
    struct Case {
        const char* name;
        // Either a file stands where the registry root folder should be made, or a folder stands
        // where the hive file should be saved.
        const char* blocked;  // a path made a folder or file so the registry fails there
    };
    const Case cases[] = {
        {"the root cannot be made", "blocked"},
        {"the hive cannot be saved", "hives/HKEY_LOCAL_MACHINE.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempProgramFolder folder;
        if (std::string(c.blocked) == "blocked") {
            folder.write_file("blocked", "a file where the registry root should be");
            folder.write_file("settings.ini", "[registry]\nroot=blocked\n");
        } else {
            folder.write_file("settings.ini", "[registry]\nroot=hives\n");
            std::filesystem::create_directories(folder.file(c.blocked));
        }
        LogCapture log;
        Tmodule_l2tp l2tp;
        fill_l2tp_module(l2tp);
        EXPECT_EQ(l2tp.init(), 0);
        const auto lines = log.lines();
        // Exactly one log line is expected, under the HangUpAll tag.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].first, "kzr_l2tp_main(HangUpAll)");
    }
}

}  // namespace

TEST(RegistryNumbers, NumbersAreKeptApartFromTextsOfOtherTypes)
{
    TempProgramFolder folder;
    platform::RegistryKey key;
    ASSERT_TRUE(key.open(platform::RegistryHive::local_machine, "Software\\Numbers"));
    EXPECT_TRUE(key.set_dword("Small", 1));
    EXPECT_TRUE(key.set_dword("Large", 0xFFFFFFFFu));
    // set_dword stores the text "dword:" followed by eight hex digits, and get_dword reads it
    // back, including the full 32-bit maximum.
    EXPECT_EQ(key.get_string("Small"), "dword:00000001");
    EXPECT_EQ(key.get_dword("Small"), 1u);
    EXPECT_EQ(key.get_dword("Large"), 0xFFFFFFFFu);
    struct Case {
        const char* text;
    };
    // Texts without the prefix, with the wrong number of digits, with a sign, with a non-hex digit
    // or empty must all read back as no number.
    for (const Case c : {Case{"1"}, Case{"dword:1"}, Case{"dword:000000001"}, Case{"dword:-0000001"}, Case{"DWORD:0000000g"}, Case{""}}) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(key.set_string("Text", c.text));
        EXPECT_EQ(key.get_dword("Text"), std::nullopt);
    }
    EXPECT_EQ(key.get_dword("Missing"), std::nullopt);
    EXPECT_TRUE(key.close());
}
