/*
 * Tests conversion between UTF-8 and GBK, and gbk_for_stream, which picks the form in which GBK
 * text is written to a stream. Text converts both ways, ASCII and empty text pass through, and
 * broken input in either direction gives an empty result. gbk_for_stream is expected to give UTF-8
 * only to a terminal whose LC_ALL locale is UTF-8, and the GBK bytes unchanged to a GBK or GB18030
 * terminal or to a pipe. The test changes LC_ALL for each case and restores it at the end.
 */
#include "platform/gbk.h"

#include <gtest/gtest.h>

#include <pty.h>
#include <unistd.h>

#include <cstdlib>

namespace {

TEST(Gbk, ConvertsBothWays)
{
    // "魔兽世界" in GBK.
    const std::string gbk = "\xC4\xA7\xCA\xDE\xCA\xC0\xBD\xE7";
    EXPECT_EQ(platform::utf8_to_gbk("魔兽世界"), gbk);
    EXPECT_EQ(platform::gbk_to_utf8(gbk), "魔兽世界");
    // ASCII bytes are the same in both encodings, so they come back unchanged.
    EXPECT_EQ(platform::utf8_to_gbk("Kestrun 5.62"), "Kestrun 5.62");
    EXPECT_EQ(platform::utf8_to_gbk(""), "");
}

TEST(Gbk, UnconvertibleInputIsAnErrorNotACrash)
{
    // EXPECT_FALSE shows that the converters return a type that can be empty. Each input here must
    // give that empty result rather than partial text.
    EXPECT_FALSE(platform::utf8_to_gbk("emoji \xF0\x9F\x98\x80"));  // no GBK form
    EXPECT_FALSE(platform::utf8_to_gbk("\xC3"));                    // cut UTF-8
    EXPECT_FALSE(platform::gbk_to_utf8("\xC4"));                    // half a GBK pair
    EXPECT_FALSE(platform::gbk_to_utf8("\xFF\xFF"));                // not GBK
}

TEST(Gbk, ATerminalGetsItsOwnEncodingAndAPipeTheBytes)
{
    const std::string gbk = "\xC4\xA7\xCA\xDE";  // 魔兽
    int terminal = -1, other_end = -1;
    // openpty gives a pseudo-terminal pair, so one stream below is a terminal and the pipe's
    // stream is not.
    ASSERT_EQ(openpty(&other_end, &terminal, nullptr, nullptr, nullptr), 0);
    std::FILE* tty = fdopen(terminal, "w");
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    std::FILE* piped = fdopen(pipe_ends[1], "w");

    // The value is copied into a std::string because the pointer getenv returns may not stay valid
    // once setenv changes LC_ALL. Whether it was set at all decides between restoring and
    // unsetting it.
    const char* const saved = std::getenv("LC_ALL");
    const std::string kept = saved ? saved : "";
    const struct {
        const char* locale;
        std::FILE* stream;
        std::string expected;
    } cases[] = {
        {"C.UTF-8", tty, "魔兽"},
        {"zh_CN.GBK", tty, gbk},
        {"zh_CN.gb18030", tty, gbk},
        {"C.UTF-8", piped, gbk},
    };
    for (const auto& c : cases) {
        setenv("LC_ALL", c.locale, 1);
        EXPECT_EQ(platform::gbk_for_stream(c.stream, gbk), c.expected) << c.locale;
    }
    setenv("LC_ALL", "C.UTF-8", 1);
    // With a UTF-8 terminal, bytes that are not GBK are expected back exactly as given, neither
    // converted nor dropped.
    EXPECT_EQ(platform::gbk_for_stream(tty, "\xFF\xFF ok"), "\xFF\xFF ok") << "what does not convert is kept";
    saved ? setenv("LC_ALL", kept.c_str(), 1) : unsetenv("LC_ALL");
    // fclose also closes the descriptors handed to fdopen, so only the other ends need close.
    std::fclose(tty);
    std::fclose(piped);
    close(other_end);
    close(pipe_ends[0]);
}

}  // namespace
