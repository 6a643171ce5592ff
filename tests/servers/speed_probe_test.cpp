// The probes on the wire, byte for byte, and the date arithmetic of the round trips.
#include "platform/clock.h"
#include "servers/speed_probe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Copies a fixed-size encoded probe into a vector so it compares directly with the hand-made byte
// lists.
template <size_t N>
Bytes bytes_of(const std::array<uint8_t, N>& probe)
{
    return Bytes(probe.begin(), probe.end());
}

// Joins the pieces in order, building an expected datagram from header, record fields and padding.
Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// 2024-03-15 12:00 and 2000-01-01 06:00 as OLE dates, little-endian.
const Bytes kNoonMarch15 = {0x00, 0x00, 0x00, 0x00, 0xd0, 0x26, 0xe6, 0x40};
const Bytes kSixJan1st2000 = {0x00, 0x00, 0x00, 0x00, 0xc8, 0xd5, 0xe1, 0x40};
const Bytes k1000 = {0xe8, 0x03, 0x00, 0x00};

TEST(ProbeEncoding, MatchesHandMadeVectors)
{
    struct Case {
        const char* name;
        Bytes encoded;
        Bytes expected;
    };
    // The short probe's eleven-byte header and twenty-byte record make 31 bytes, and the 30-byte
    // read further down is refused. The long probe puts twenty zero bytes between its header and
    // its record.
    const Case cases[] = {
        {"long probe: header with flag 0, twenty zero bytes, the record at 31",
         bytes_of(encode_long_probe(Tserv_stat{0x04030201, 45366.5, 1000, 1000})),
         concat({{0x00, 0x01, 0x00, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, Bytes(20, 0x00), {0x01, 0x02, 0x03, 0x04}, kNoonMarch15, k1000, k1000})},
        {"short probe: header with flag 1, the record in its last twenty bytes",
         bytes_of(encode_short_probe(Tserv_stat{1000, 36526.25, 1000, 0xdeadbeef})),
         concat({{0x01, 0x01, 0x00, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, k1000, kSixJan1st2000, k1000, {0xef, 0xbe, 0xad, 0xde}})},
        {"echo probe: index, timestamp, four zero bytes", bytes_of(encode_echo_probe(7, 45366.5)),
         concat({{0x07, 0x00, 0x00, 0x00}, kNoonMarch15, {0x00, 0x00, 0x00, 0x00}})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.encoded, c.expected) << c.name;
}

TEST(ProbeDecoding, ReadsRepliesAtTheirOffsetsAndRefusesWrongSizes)
{
    Bytes short_reply = bytes_of(encode_short_probe(Tserv_stat{42, 45366.5, 1000, 0xfffffff0}));
    // Online sits at byte 23, after the 11-byte header, the 4-byte id and the 8-byte date. The
    // encoded 1000 had a nonzero second byte, so bytes 24 to 26 are zeroed to make the field read
    // 17.
    short_reply[23] = 17;  // online, as a host fills it in
    short_reply[24] = short_reply[25] = short_reply[26] = 0;
    const std::optional<ShortReply> read = decode_short_reply(short_reply.data(), short_reply.size());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->id, 42u);
    EXPECT_EQ(read->online, 17u);
    EXPECT_EQ(read->tick, 0xfffffff0u);
    EXPECT_FALSE(decode_short_reply(short_reply.data(), 30));

    const Bytes long_probe = bytes_of(encode_long_probe(Tserv_stat{9, 45366.5, 1, 2}));
    // kProbeHeaderSize is where the long probe's record starts, past the header and its twenty
    // zero bytes, since the id read there comes out as 9.
    const Tserv_stat stat = decode_stat(long_probe.data() + kProbeHeaderSize);
    EXPECT_EQ(stat.id, 9u);
    EXPECT_EQ(stat.datetime, 45366.5);
    EXPECT_EQ(stat.online, 1u);
    EXPECT_EQ(stat.time, 2u);

    Bytes echo = bytes_of(encode_echo_probe(3, 36526.25));
    ASSERT_TRUE(decode_echo_reply(echo.data(), echo.size()));
    EXPECT_EQ(decode_echo_reply(echo.data(), echo.size())->index, 3u);
    EXPECT_EQ(decode_echo_reply(echo.data(), echo.size())->timestamp, 36526.25);
    // An echo probe is 4 + 8 + 4 = 16 bytes, and the decoder refuses one byte fewer as well as one
    // byte more.
    EXPECT_FALSE(decode_echo_reply(echo.data(), 15));
    echo.push_back(0);
    EXPECT_FALSE(decode_echo_reply(echo.data(), echo.size()));
}

TEST(OleDate, CountsDaysFrom1899December30)
{
    struct Case {
        int year, month, day, hour, minute, second, millisecond;
        double expected;
    };
    // One millisecond is 1 / (24 × 3600 × 1000) = 1/86400000 of a day, which the last case adds to
    // midnight.
    const Case cases[] = {
        {1899, 12, 30, 0, 0, 0, 0, 0.0},
        {1899, 12, 31, 0, 0, 0, 0, 1.0},
        {1900, 3, 1, 0, 0, 0, 0, 61.0},  // 1900 has no 29 February
        {2000, 1, 1, 6, 0, 0, 0, 36526.25},
        {2024, 3, 15, 12, 0, 0, 0, 45366.5},
        {2024, 3, 15, 0, 0, 0, 1, 45366.0 + 1.0 / 86400000.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(platform::ole_date(c.year, c.month, c.day, c.hour, c.minute, c.second, c.millisecond), c.expected)
            << c.year << "-" << c.month << "-" << c.day << " " << c.hour << ":" << c.minute << ":" << c.second << "."
            << c.millisecond;
}

TEST(OleDate, MillisecondsBetweenAreWholeAndSaturate)
{
    const double noon = platform::ole_date(2024, 3, 15, 12, 0, 0, 0);
    constexpr uint32_t kLargest = std::numeric_limits<uint32_t>::max();
    struct Case {
        const char* name;
        double first, second;
        uint32_t expected;
    };
    // Day differences convert at 86400000 ms a day. 49 days is 4233600000, below the uint32
    // maximum of 4294967295, while 50 days is 4320000000 and saturates to that maximum, as NaN,
    // infinity and 1e300 do. Across midnight, 100 ms before and 100 ms after give 200.
    const Case cases[] = {
        {"same time", noon, noon, 0},
        {"a reply 37 ms later", noon, platform::ole_date(2024, 3, 15, 12, 0, 0, 37), 37},
        {"either way round", platform::ole_date(2024, 3, 15, 12, 0, 0, 37), noon, 37},
        {"across midnight", platform::ole_date(2024, 3, 15, 23, 59, 59, 900), platform::ole_date(2024, 3, 16, 0, 0, 0, 100),
         200},
        {"a stamp 49 days old still fits", noon, noon - 49.0, 4233600000u},
        {"a stamp 50 days old does not", noon, noon - 50.0, kLargest},
        {"a garbled stamp: NaN", std::nan(""), noon, kLargest},
        {"a garbled stamp: infinite", std::numeric_limits<double>::infinity(), noon, kLargest},
        {"a garbled stamp: huge", 1e300, noon, kLargest},
    };
    for (const Case& c : cases)
        EXPECT_EQ(milliseconds_between(c.first, c.second), c.expected) << c.name;
}

TEST(OleDate, NowIsLocalTime)
{
    // China Standard Time as a POSIX rule, eight hours ahead of UTC; no zone files needed.
    const char* saved = std::getenv("TZ");
    // The copy matters because the pointer getenv returned may be invalidated by the setenv that
    // follows.
    const std::string previous = saved ? saved : "";
    setenv("TZ", "CST-8", 1);
    tzset();
    const double unix_epoch = platform::ole_date(1970, 1, 1, 0, 0, 0, 0);
    // time() counts seconds since 1970-01-01 UTC; dividing by 86400 turns them into days, added to
    // that epoch's OLE date to give UTC now in the same unit.
    const double utc_now = unix_epoch + static_cast<double>(std::time(nullptr)) / 86400.0;
    const double local_now = platform::ole_now();
    // TZ is put back, or removed when it was unset, and tzset rerun, so later tests see the
    // process's original zone.
    if (saved)
        setenv("TZ", previous.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    // The day difference times 24 is hours; 0.01 hours is 36 seconds of slack for the gap between
    // the two clock readings.
    EXPECT_NEAR((local_now - utc_now) * 24.0, 8.0, 0.01);
}

}  // namespace
