/*
 * Checks that trim strips all six blanks of the second case from both ends but keeps inner blanks,
 * multibyte text and NUL, that trimmed gives the same text as an owned string, and that trim works
 * in a constant expression.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

namespace {

TEST(Text, TrimTakesEveryBlankFromBothEndsAndNothingInside)
{
    const struct {
        std::string_view text;
        std::string_view trimmed;
    } cases[] = {
        {"", ""},
        {" \t\r\n\v\f", ""},
        {"alice", "alice"},
        {"  alice  ", "alice"},
        {"\talice\r\n", "alice"},
        {" a b\tc ", "a b\tc"},
        {"张三 ", "张三"},
        {std::string_view("\0x", 2), std::string_view("\0x", 2)},  // NUL is no blank
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::trim(c.text), c.trimmed) << "[" << c.text << "]";
        EXPECT_EQ(platform::trimmed(c.text), std::string(c.trimmed));
    }
    static_assert(platform::trim("  x ") == "x", "usable in constant expressions");
}

}  // namespace
