// The file-backed registry: where its root is, and how keys and values live
// in the hive files.
#include "platform/registry.h"

#include "support/temp_program_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// registry_root is expected to come from [registry] root in the program folder's settings.ini,
// with section and key matched without regard to case. A relative root lies below the program
// folder, an absolute one is used as written, and with no file or no key the root is "registry/".
TEST(Registry, TheRootComesFromTheProgramSettings)
{
    struct Case {
        const char* settings;  // nullptr: no settings.ini
        std::string expected;  // below the program folder unless absolute
    };
    const Case cases[] = {
        {nullptr, "registry/"},
        {"[debug]\nlog=\n", "registry/"},
        {"[Registry]\nROOT=hives\n", "hives/"},
        {"[registry]\nroot=/var/lib/quillon-registry/\n", "/var/lib/quillon-registry/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings ? c.settings : "no settings.ini");
        // A new TempProgramFolder per case, so that one case's settings.ini is gone in the next.
        TempProgramFolder folder;
        if (c.settings)
            folder.write_file("settings.ini", c.settings);
        // A leading '/' marks an expected absolute root; any other is resolved against the folder,
        // as registry_root must do.
        EXPECT_EQ(platform::registry_root(), c.expected.front() == '/' ? c.expected : folder.file(c.expected));
    }
}

TEST(Registry, ValuesAreKeptPerKeyAndHive)
{
    TempProgramFolder folder;
    const std::string key = "System\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\eth0";
    platform::RegistryKey writer;
    ASSERT_TRUE(writer.open(platform::RegistryHive::local_machine, key));
    EXPECT_TRUE(writer.set_string("NameServer", "10.0.0.53,10.0.0.54"));
    // A value with a line break is refused.
    EXPECT_FALSE(writer.set_string("NameServer", "two\nlines"));
    EXPECT_TRUE(writer.close());
    // After close, the key refuses writes.
    EXPECT_FALSE(writer.set_string("NameServer", "after close"));

    platform::RegistryKey reader;
    // The key path and value names match whatever their letter case.
    ASSERT_TRUE(reader.open(platform::RegistryHive::local_machine, "system\\currentcontrolset\\services\\tcpip\\parameters\\interfaces\\ETH0"));
    EXPECT_EQ(reader.get_string("nameserver"), "10.0.0.53,10.0.0.54");
    EXPECT_EQ(reader.get_string("Other"), std::nullopt);
    reader.close();

    // Hives are kept apart: the same key path under current_user has no value.
    platform::RegistryKey other_hive;
    ASSERT_TRUE(other_hive.open(platform::RegistryHive::current_user, key));
    EXPECT_EQ(other_hive.get_string("NameServer"), std::nullopt);
    other_hive.close();
}

TEST(Registry, OpeningAndClosingFailWhereTheFilesCannotBe)
{
    TempProgramFolder folder;
    // A plain file sits where the root folder would be, so open must fail.
    folder.write_file("blocked", "a file where the root folder should be");
    folder.write_file("settings.ini", "[registry]\nroot=blocked\n");
    platform::RegistryKey key;
    EXPECT_FALSE(key.open(platform::RegistryHive::local_machine, "Software"));

    folder.write_file("settings.ini", "[registry]\nroot=hives\n");
    // A folder takes the hive file's path. open and set_string still succeed, and the failure
    // shows at close, when the hive cannot be written.
    std::filesystem::create_directories(folder.file("hives/HKEY_LOCAL_MACHINE.ini"));
    ASSERT_TRUE(key.open(platform::RegistryHive::local_machine, "Software"));
    EXPECT_TRUE(key.set_string("Value", "1"));
    EXPECT_FALSE(key.close());
}

TEST(Registry, NumbersAreStoredAsRegistryExportsWriteThemAndValuesCanBeDeleted)
{
    TempProgramFolder folder;
    const std::string key = "System\\CurrentControlSet\\Services\\Rasman\\Parameters";
    platform::RegistryKey writer;
    ASSERT_TRUE(writer.open(platform::RegistryHive::local_machine, key));
    EXPECT_TRUE(writer.set_dword("ProhibitIpSec", 1));
    EXPECT_TRUE(writer.set_dword("Largest", 0xFFFFFFFFu));
    EXPECT_TRUE(writer.set_string("Text", "12"));
    EXPECT_TRUE(writer.close());
    // With no settings.ini, the hive file is registry/HKEY_LOCAL_MACHINE.ini, and a dword is
    // stored as "dword:" followed by eight hex digits.
    EXPECT_NE(folder.read_file("registry/HKEY_LOCAL_MACHINE.ini").find("ProhibitIpSec=dword:00000001"), std::string::npos);

    platform::RegistryKey reader;
    ASSERT_TRUE(reader.open(platform::RegistryHive::local_machine, key));
    EXPECT_EQ(reader.get_dword("prohibitipsec"), 1u);
    EXPECT_EQ(reader.get_dword("Largest"), 0xFFFFFFFFu);
    // get_string returns the stored text, prefix included. Plain "12" is not a dword, so get_dword
    // gives nullopt for it.
    EXPECT_EQ(reader.get_string("ProhibitIpSec"), "dword:00000001");
    EXPECT_EQ(reader.get_dword("Text"), std::nullopt);
    EXPECT_EQ(reader.get_dword("Missing"), std::nullopt);
    EXPECT_TRUE(reader.delete_value("ProhibitIpSec"));
    // The value is already gone, so the second delete reports false.
    EXPECT_FALSE(reader.delete_value("ProhibitIpSec"));
    EXPECT_TRUE(reader.close());
    EXPECT_FALSE(reader.delete_value("Largest"));  // closed

    // Each form breaks the "dword:" plus eight hex digits rule: too few digits, a non-hex digit,
    // nine digits, a capital prefix, a sign. The hive file is rewritten before each open, and each
    // must read as no dword.
    for (const char* malformed : {"dword:1", "dword:0000000g", "dword:000000001", "DWORD:00000001", "dword:-0000001"}) {
        folder.write_file("registry/HKEY_LOCAL_MACHINE.ini", std::string("[") + key + "]\nValue=" + malformed + "\n");
        ASSERT_TRUE(reader.open(platform::RegistryHive::local_machine, key));
        EXPECT_EQ(reader.get_dword("Value"), std::nullopt) << malformed;
        reader.close();
    }
}

}  // namespace
