// The OpenVPN template: placeholders, lines and the fixed line buffer.
#include "connection/ovpn_template.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(OvpnTemplateTest, FillsEveryPlaceholderWithSpacesAround)
{
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"remote @host @port", "remote  10.1.2.3    8000  "},
        {"remote@host@port", "remote 10.1.2.3   8000  "},
        {"remote @host @port\nremote @host 443\n# @port again @port", "remote  10.1.2.3    8000  \nremote  10.1.2.3   443\n#  8000   again  8000  "},
        {"client\nverb 3\n", "client\nverb 3\n"},
        {"@HOST stays", "@HOST stays"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fill_ovpn_template(c.text, "10.1.2.3", 8000), c.expected) << c.text;
}

// ovpn_lines splits at LF or CRLF, and a final line break adds no empty line. So "" gives no lines
// and "\n" gives one empty line.
TEST(OvpnTemplateTest, SplitsLinesOfEitherEnding)
{
    struct Case {
        const char* text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"a\nb\n", {"a", "b"}},
        {"a\r\nb", {"a", "b"}},
        {"a\n\nb\n", {"a", "", "b"}},
        {"", {}},
        {"\n", {""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ovpn_lines(c.text), c.lines) << c.text;
}

TEST(OvpnTemplateTest, LineBufferHoldsEachLineInItsSlotAndEndsWithNull)
{
    OvpnLineBuffer buffer;
    std::string error;
    const std::vector<std::string> lines = {"client", "", std::string(199, 'x')};
    ASSERT_TRUE(buffer.fill(lines, error)) << error;
    EXPECT_EQ(buffer.last_index(), 2);
    char** array = buffer.lines();
    for (size_t i = 0; i < lines.size(); ++i) {
        ASSERT_NE(array[i], nullptr);
        EXPECT_EQ(std::string(array[i]), lines[i]);
        EXPECT_EQ(array[i] - array[0], static_cast<std::ptrdiff_t>(i * kOvpnSlotSize));
    }
    EXPECT_EQ(array[3], nullptr);

    // A shorter configuration leaves nothing of the longer one behind.
    ASSERT_TRUE(buffer.fill({"dev tun"}, error));
    EXPECT_EQ(buffer.last_index(), 0);
    // The pointer array taken from lines() before the refill still holds the new content, and the
    // entry after the new last line is null again.
    EXPECT_STREQ(array[0], "dev tun");
    EXPECT_EQ(array[1], nullptr);
}

// A failed fill sets an error and leaves the earlier content in place. 51 lines do not fit, and
// neither does a line of 200 characters or more.
TEST(OvpnTemplateTest, LineBufferRefusesWhatDoesNotFit)
{
    struct Case {
        const char* name;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"51 lines", std::vector<std::string>(51, "verb 3")},
        {"a line of 200 characters", {"client", std::string(200, 'x')}},
        {"a line far too long", {std::string(20000, 'x')}},
    };
    for (const Case& c : cases) {
        OvpnLineBuffer buffer;
        std::string error;
        ASSERT_TRUE(buffer.fill({"client"}, error));
        EXPECT_FALSE(buffer.fill(c.lines, error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
        // What was there stays whole.
        EXPECT_EQ(buffer.last_index(), 0) << c.name;
        EXPECT_STREQ(buffer.lines()[0], "client") << c.name;
    }
    // Fifty lines of 199 characters are the most that fit, and entry 50 is then the closing null.
    OvpnLineBuffer full;
    std::string error;
    EXPECT_TRUE(full.fill(std::vector<std::string>(50, std::string(199, 'y')), error)) << error;
    EXPECT_EQ(full.lines()[50], nullptr);
}

}  // namespace
