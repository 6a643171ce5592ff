#include "platform/gbk.h"

#include <gtest/gtest.h>

namespace {

TEST(Gbk, ConvertsBothWays)
{
    // "魔兽世界" in GBK.
    const std::string gbk = "\xC4\xA7\xCA\xDE\xCA\xC0\xBD\xE7";
    EXPECT_EQ(platform::utf8_to_gbk("魔兽世界"), gbk);
    EXPECT_EQ(platform::gbk_to_utf8(gbk), "魔兽世界");
    EXPECT_EQ(platform::utf8_to_gbk("Kestrun 5.62"), "Kestrun 5.62");
    EXPECT_EQ(platform::utf8_to_gbk(""), "");
}

TEST(Gbk, UnconvertibleInputIsAnErrorNotACrash)
{
    EXPECT_FALSE(platform::utf8_to_gbk("emoji \xF0\x9F\x98\x80"));  // no GBK form
    EXPECT_FALSE(platform::utf8_to_gbk("\xC3"));                     // cut UTF-8
    EXPECT_FALSE(platform::gbk_to_utf8("\xC4"));                     // half a GBK pair
    EXPECT_FALSE(platform::gbk_to_utf8("\xFF\xFF"));                 // not GBK
}

}  // namespace
