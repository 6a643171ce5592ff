// Pinyin initials over GBK pairs and the GB2312 level-1 range table.
#include "games/pinyin.h"

#include "platform/gbk.h"

#include <gtest/gtest.h>

namespace {

std::string gbk(const std::string& utf8)
{
    return platform::utf8_to_gbk(utf8).value();
}

std::string pair(unsigned first, unsigned second)
{
    return {static_cast<char>(first), static_cast<char>(second)};
}

TEST(Pinyin, InitialsOfNames)
{
    using namespace std::string_literals;
    const struct {
        std::string name;
        bool upper;
        std::string initials;
    } cases[] = {
        {"魔兽世界", true, "MSSJ"},
        {"魔兽世界", false, "mssj"},
        {"地下城与勇士", true, "DXCYYS"},
        // Two Latin letters make one pair outside every range.
        {"DotA", true, "\0\0"s},
        {"DotA", false, "  "},
        {"QQ飞车", true, "\0FC"s},
        // One Latin letter shifts the pairs: "Q" with 飞's first byte, 飞's second with 车's
        // first, and 车's second with zero.
        {"Q飞车", true, "\0SD"s},
        // 亍 is a level-2 character; 々 a symbol.
        {"亍", true, "\0"s},
        {"々", true, "\0"s},
        // A final odd byte is paired with zero.
        {"魔a", true, "M\0"s},
        {"", true, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(get_pinyin_initials(gbk(c.name), c.upper), c.initials) << c.name;
}

TEST(Pinyin, TheEdgesOfTheRanges)
{
    const struct {
        unsigned first, second;
        char letter;
    } cases[] = {
        {0xB0, 0xA0, '\0'},
        {0xB0, 0xA1, 'A'},
        {0xB0, 0xC4, 'A'},
        {0xB0, 0xC5, 'B'},
        {0xB6, 0xEA, 'E'},
        {0xB7, 0xA1, 'E'},
        {0xB7, 0xA2, 'F'},
        {0xBB, 0xF6, 'H'},
        {0xBB, 0xF7, 'J'},
        {0xC5, 0xB6, 'O'},
        {0xC5, 0xBD, 'O'},
        {0xC8, 0xBB, 'R'},
        {0xCD, 0xD9, 'T'},
        {0xCD, 0xDA, 'W'},
        {0xD4, 0xD1, 'Z'},
        {0xD7, 0xF9, 'Z'},
        {0xD7, 0xFA, '\0'},
        {0x41, 0x42, '\0'},
        {0xFF, 0xFF, '\0'},
    };
    for (const auto& c : cases)
        EXPECT_EQ(get_pinyin_initial(pair(c.first, c.second)), c.letter) << std::hex << c.first << c.second;
    EXPECT_EQ(get_pinyin_initial(std::string(1, '\xB0')), '\0') << "B000 lies below A";
}

TEST(Pinyin, InitialsOfUtf8Names)
{
    EXPECT_EQ(pinyin_initials_of("梦幻西游"), "MHXY");
    EXPECT_EQ(pinyin_initials_of("\xF0\x9F\x8E\xAE"), "") << "a character GBK lacks";
}

}  // namespace
