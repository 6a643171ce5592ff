// The L2TP switch of kzr_system in the file-backed registry.
#include "system/system_fixture.h"

#include "kzr_system.h"
#include "platform/registry.h"

#include <filesystem>

namespace {

using L2tpSwitchTest = SystemTest;

// The same path is used in both hives. Values are stored as text, so the DWORD 1 reads back as
// "dword:00000001".
constexpr const char* kKey = "SYSTEM\\CurrentControlSet\\Services\\RasMan\\Parameters";

// Reads the switch as raw text, so a DWORD and plain text can be compared alike. It is nullopt
// when the value is absent.
std::optional<std::string> stored_switch()
{
    platform::RegistryKey key;
    EXPECT_TRUE(key.open(platform::RegistryHive::local_machine, kKey));
    std::optional<std::string> value = key.get_string("ProhibitIpSec");
    key.close();
    return value;
}

// A failing ASSERT here returns only from this helper, and the calling test carries on.
void store(const char* name, const std::string& value)
{
    platform::RegistryKey key;
    ASSERT_TRUE(key.open(platform::RegistryHive::local_machine, kKey));
    ASSERT_TRUE(key.set_string(name, value));
    ASSERT_TRUE(key.close());
}

TEST_F(L2tpSwitchTest, AddingWritesTheNumberOneWhereThereWasNone)
{
    EXPECT_EQ(add_reg_value_l2tp(), KZR_SYSTEM_OK);
    platform::RegistryKey key;
    ASSERT_TRUE(key.open(platform::RegistryHive::local_machine, kKey));
    EXPECT_EQ(key.get_dword("ProhibitIpSec"), 1u);
    key.close();
    // Nothing lands in the user's hive.
    ASSERT_TRUE(key.open(platform::RegistryHive::current_user, kKey));
    EXPECT_EQ(key.get_string("ProhibitIpSec"), std::nullopt);
    key.close();
}

TEST_F(L2tpSwitchTest, AnExistingValueIsLeftAsItIs)
{
    // A DWORD of 0, a DWORD of 2 and a value that is no DWORD at all are each kept unchanged.
    for (const std::string existing : {"dword:00000000", "dword:00000002", "some text"}) {
        SCOPED_TRACE(existing);
        store("ProhibitIpSec", existing);
        EXPECT_EQ(add_reg_value_l2tp(), KZR_SYSTEM_OK);
        EXPECT_EQ(stored_switch(), existing);
    }
}

TEST_F(L2tpSwitchTest, DeletingRemovesOnlyTheSwitch)
{
    EXPECT_EQ(delete_reg_value_l2tp(), KZR_SYSTEM_OK);  // none there

    store("ProhibitIpSec", "dword:00000001");
    store("Logging", "dword:00000001");
    EXPECT_EQ(delete_reg_value_l2tp(), KZR_SYSTEM_OK);
    EXPECT_EQ(stored_switch(), std::nullopt);
    platform::RegistryKey key;
    ASSERT_TRUE(key.open(platform::RegistryHive::local_machine, kKey));
    EXPECT_EQ(key.get_dword("Logging"), 1u);
    key.close();

    // Once deleted, the switch can be added again and comes back as the number one.
    EXPECT_EQ(add_reg_value_l2tp(), KZR_SYSTEM_OK);
    EXPECT_EQ(stored_switch(), "dword:00000001");
}

TEST_F(L2tpSwitchTest, ARegistryThatCannotBeOpenedOrWrittenIsReported)
{
    // The settings file points the registry root at a regular file, so no hive opens. Adding then
    // fails with a code that is neither OK nor a write error, and deleting fails as an open error.
    folder.write_file("blocked", "a file where the registry folder should be");
    folder.write_file("settings.ini", "[registry]\nroot=blocked\n");
    const int opened = add_reg_value_l2tp();
    EXPECT_NE(opened, KZR_SYSTEM_OK);
    EXPECT_NE(opened, KZR_SYSTEM_REGISTRY_WRITE);
    EXPECT_EQ(delete_reg_value_l2tp(), KZR_SYSTEM_REGISTRY_OPEN);

    // A directory named like the machine hive's file lets the root open but makes the write fail.
    folder.write_file("settings.ini", "[registry]\nroot=hives\n");
    std::filesystem::create_directories(folder.file("hives/HKEY_LOCAL_MACHINE.ini"));
    EXPECT_EQ(add_reg_value_l2tp(), KZR_SYSTEM_REGISTRY_WRITE);
}

}  // namespace
