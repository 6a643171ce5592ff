// The dial-up binding moved to the front of the binding order, in the
// file-backed registry of a throw-away program folder.
#include "connection/binding_order.h"
#include "platform/registry.h"
#include "support/temp_program_folder.h"

#include <gtest/gtest.h>

namespace {

using Strings = std::vector<std::string>;

// kWan is the exact entry that the binding order puts first; the other two are just other entries
// in the same device-path form.
const std::string kWan = "\\Device\\NdisWanIp";
const std::string kLan = "\\Device\\{4D36E972-E325-11CE-BFC1-08002BE10318}";
const std::string kTunnel = "\\Device\\{A1B2C3D4-0000-1111-2222-333344445555}";

// ASSERT_ in a void helper returns only from the helper, not the test. The value lands in the
// registry of the live TempProgramFolder.
void store_bind(const std::string& stored)
{
    platform::RegistryKey key;
    ASSERT_TRUE(key.open(platform::RegistryHive::local_machine, kLinkageKey));
    ASSERT_TRUE(key.set_string("Bind", stored));
    ASSERT_TRUE(key.close());
}

// EXPECT_ is used because ASSERT_ cannot appear in a function returning a value; the result is
// empty when Bind is absent.
std::optional<std::string> stored_bind()
{
    platform::RegistryKey key;
    EXPECT_TRUE(key.open(platform::RegistryHive::local_machine, kLinkageKey));
    return key.get_string("Bind");
}

TEST(MultiString, WrittenAndReadBack)
{
    // The cases cover an empty list, one entry, several entries and non-ASCII text; each encoding
    // must carry the hex(7): prefix and read back unchanged.
    const Strings cases[] = {{}, {kWan}, {kLan, kWan, kTunnel}, {"网络连接", "a"}};
    for (const Strings& strings : cases) {
        const std::string stored = multi_string_text(strings);
        EXPECT_EQ(stored.rfind("hex(7):", 0), 0u);
        EXPECT_EQ(read_multi_string(stored), strings) << stored;
    }
    // "A", then the end of the strings, then the end of the value.
    EXPECT_EQ(multi_string_text({"A"}), "hex(7):41,00,00,00,00,00");
}

TEST(MultiString, MalformedValuesAreNotRead)
{
    // Each value is rejected: plain text without the prefix, a value cut short, a non-hex digit,
    // an empty field and a three-digit field.
    for (const char* stored : {"\\Device\\NdisWanIp", "hex(7):41", "hex(7):4g,00", "hex(7):41,,00", "hex(7):410,00"})
        EXPECT_EQ(read_multi_string(stored), std::nullopt) << stored;
}

TEST(BindingOrder, TheDialUpEntryTradesPlacesWithTheFirst)
{
    struct MoveCase {
        const char* name;
        Strings bindings;
        bool moved;
        Strings after;
    };
    // The dial-up entry swaps places with the first rather than rotating, so in the middle case
    // the entries after kWan keep their places. A match must be whole and case-sensitive. An entry
    // already first still reports true, and an empty list reports false.
    const MoveCase cases[] = {
        {"in the middle", {kLan, kTunnel, kWan, "\\Device\\{C}"}, true, {kWan, kTunnel, kLan, "\\Device\\{C}"}},
        {"already first", {kWan, kLan}, true, {kWan, kLan}},
        {"last", {kLan, kWan}, true, {kWan, kLan}},
        {"only inside a longer entry", {kLan, kWan + "v6"}, false, {kLan, kWan + "v6"}},
        {"in another letter case", {kLan, "\\device\\ndiswanip"}, false, {kLan, "\\device\\ndiswanip"}},
        {"empty", {}, false, {}},
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        Strings bindings = c.bindings;
        EXPECT_EQ(dial_up_binding_first(bindings), c.moved);
        EXPECT_EQ(bindings, c.after);
    }
}

TEST(BindingOrder, TheAdjustmentRewritesTheRegistryValue)
{
    struct RegistryCase {
        const char* name;
        std::string stored;
        std::optional<std::string> error;
        std::string after;
    };
    // adjust_binding_order gives nullopt when the value was rewritten or needed no change, and an
    // error text otherwise; on error the stored value stays as it was.
    const RegistryCase cases[] = {
        {"moved", multi_string_text({kLan, kWan}), std::nullopt, multi_string_text({kWan, kLan})},
        {"already first: the same content", multi_string_text({kWan, kLan}), std::nullopt,
         multi_string_text({kWan, kLan})},
        {"only part of an entry: left alone", multi_string_text({kLan, kWan + "v6"}), std::nullopt,
         multi_string_text({kLan, kWan + "v6"})},
        {"a plain text", kWan, "String list expected", kWan},
        {"a broken multi-string", "hex(7):41", "Unable read MULTI_SZ value", "hex(7):41"},
    };
    for (const RegistryCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case, so every registry starts without a Bind value.
        TempProgramFolder folder;
        store_bind(c.stored);
        EXPECT_EQ(adjust_binding_order(), c.error);
        EXPECT_EQ(stored_bind(), c.after);
    }
}

TEST(BindingOrder, WithoutTheValueNothingHappens)
{
    TempProgramFolder folder;
    // A missing Bind is not an error, and no value is created.
    EXPECT_EQ(adjust_binding_order(), std::nullopt);
    EXPECT_EQ(stored_bind(), std::nullopt);
}

}  // namespace
