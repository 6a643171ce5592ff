// The traffic figures: the size text, the 1.5 display factor, the rate event
// of PPTP and L2TP and the traffic timer of OpenVPN.
#include "connection/traffic_monitor.h"
#include "controller_fixture.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <optional>

namespace {

// The unit is picked from the byte count before rounding to one decimal. That is why 1048575 is
// 1023.999 KB and shows as 1024.0KB rather than 1.0MB. As another example, 10500 / 1024 = 10.25,
// which rounds to 10.3.
TEST(SizeText, UnitsAndOneDecimalPlace)
{
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0B"},
        {1023, "1023B"},
        {1024, "1.0KB"},
        {1536, "1.5KB"},
        {1075, "1.0KB"},  // 1.0498...
        {1076, "1.1KB"},  // 1.0508...
        {10500, "10.3KB"},
        {1048575, "1024.0KB"},  // the nearer tenth, still kilobytes
        {1048576, "1.0MB"},
        {1073741823, "1024.0MB"},
        {1073741824, "1.0GB"},
        {2147483648, "2.0GB"},
        {3221225472, "3.0GB"},
        {6442450943, "6.0GB"},  // 1.5 times the largest 32-bit total
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(sizeText(bytes), text) << bytes;
}

TEST(SizeText, TheUsersDecimalSeparator)
{
    // A default-constructed QLocale captures the current default, so the test can put it back
    // before its checks can fail.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const std::string german = sizeText(1536);
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    const std::string chinese = sizeText(1536);
    QLocale::setDefault(previous);
    EXPECT_EQ(german, "1,5KB");
    EXPECT_EQ(chinese, "1.5KB");
}

// The result is measured × 1.5 with halves rounded up: 1 gives 1.5, shown as 2, and 4294967295
// gives 6442450942.5, shown as 6442450943. The result needs 64 bits.
TEST(SizeText, ShownBytesAreOneAndAHalfTimesToTheNearestByte)
{
    const std::pair<uint64_t, uint64_t> cases[] = {
        {0, 0},
        {1, 2},
        {2, 3},
        {1000, 1500},
        {7000, 10500},
        {4294967295, 6442450943},
    };
    for (const auto& [measured, shown] : cases)
        EXPECT_EQ(shown_bytes(measured), shown) << measured;
}

TEST(TrafficFiguresText, FillsTheFourFiguresInOrder)
{
    const TrafficFigures figures{"1", "2", "3", "4"};
    EXPECT_EQ(figures.text(), "上传速度:1,下载速度:2\r\n上传流量:3,下载流量:4");
}

class TrafficTest : public ControllerTest {};

TEST_F(TrafficTest, RateEventsAddUpAndShowRatesWithoutPerSecond)
{
    TrafficMonitor monitor;
    // Rate events show rates as sizes without /s: 1000 × 1.5 = 1500, which is 1.5KB.
    const TrafficFigures first = monitor.onRates(1000, 0);
    EXPECT_EQ(first.upRate, "1.5KB");
    EXPECT_EQ(first.downRate, "0B");

    TrafficFigures last;
    for (int second = 0; second < 10; ++second)
        last = monitor.onRates(700, 10);
    // The totals in g_context hold measured bytes: 1000 + 10 × 700 = 8000 up, and 10 × 10 = 100
    // down.
    EXPECT_EQ(g_context->trafficUp, 8000u);
    EXPECT_EQ(g_context->trafficDown, 100u);
    // The last rate is 700 × 1.5 = 1050 bytes, and 1050 / 1024 = 1.03, which shows as 1.0KB.
    EXPECT_EQ(last.upRate, "1.0KB");
    EXPECT_EQ(last.upTotal, "11.7KB");  // 8000 × 1.5 = 12000 bytes
    EXPECT_EQ(last.downTotal, "150B");
}

TEST_F(TrafficTest, SevenHundredBytesASecondForTenSeconds)
{
    TrafficMonitor monitor;
    TrafficFigures last;
    for (int second = 0; second < 10; ++second)
        last = monitor.onRates(700, 0);
    EXPECT_EQ(g_context->trafficUp, 7000u);
    // 7000 × 1.5 = 10500 bytes, and 10500 / 1024 = 10.25, which shows as 10.3KB.
    EXPECT_EQ(last.upTotal, "10.3KB");
}

TEST_F(TrafficTest, TotalsWrapAt32Bits)
{
    g_context->trafficUp = 4294967000u;
    TrafficMonitor().onRates(1000, 0);
    // 4294967000 + 1000 = 4294968000, and taking that modulo 2^32 leaves 704.
    EXPECT_EQ(g_context->trafficUp, 704u);
}

// On each tick the adapter counters become the totals. The rate is the change since the last
// total, times 1.5, shown with /s. Case one: 2548 − 500 = 2048, × 1.5 = 3072, which is 3.0KB/s. In
// the wrapped case, 1000 − 4294966296 modulo 2^32 = 2000, and 3000 / 1024 = 2.93, which shows as
// 2.9KB/s.
TEST_F(TrafficTest, TheTimerTakesTheAdaptersCountersAsTotals)
{
    struct TickCase {
        const char* name;
        std::optional<uint32_t> upBefore;
        bool adapterUp;
        uint32_t sent, received;
        std::string upRate, downRate;
        uint32_t upTotal, downTotal;
    };
    const TickCase cases[] = {
        {"first tick compares with the old totals", 500, true, 2548, 0, "3.0KB/s", "0B/s", 2548, 0},
        {"a second later", {}, true, 3572, 1048576, "1.5KB/s", "1.5MB/s", 3572, 1048576},
        {"adapter gone: totals stay, rates 0", {}, false, 0, 0, "0B/s", "0B/s", 3572, 1048576},
        {"counter wrapped 2000 bytes ago", 4294966296u, true, 1000, 1048576, "2.9KB/s", "0B/s", 1000, 1048576},
    };
    dialScript.adapterUp = true;
    TrafficMonitor monitor;
    for (const TickCase& c : cases) {
        SCOPED_TRACE(c.name);
        dialScript.adapterUp = c.adapterUp;
        dialScript.adapterSent = c.sent;
        dialScript.adapterReceived = c.received;
        if (c.upBefore)
            g_context->trafficUp = *c.upBefore;
        // The timer asks the dial script for the adapter that carries the given address.
        const TrafficFigures figures = monitor.onTimer("10.8.0.6");
        EXPECT_EQ(dialScript.trafficAddress, "10.8.0.6");
        EXPECT_EQ(figures.upRate, c.upRate);
        EXPECT_EQ(figures.downRate, c.downRate);
        EXPECT_EQ(g_context->trafficUp, c.upTotal);
        EXPECT_EQ(g_context->trafficDown, c.downTotal);
    }
}

TEST_F(TrafficTest, TheTimerWorksOnlyInOpenvpnModeAndShowsBalloonsOnRequest)
{
    dialScript.adapterUp = true;
    dialScript.adapterSent = 1024;
    dialScript.ovpnAddress = "10.8.0.6";

    // Only dial mode 3 reads the adapter; with mode 1 the view gets no call at all.
    g_context->dial = 1;
    controller->trafficTick();
    EXPECT_TRUE(view.calls.empty());

    g_context->dial = 3;
    controller->trafficTick();
    const std::string text = "上传速度:1.5KB/s,下载速度:0B/s\r\n上传流量:1.5KB,下载流量:0B";
    EXPECT_EQ(view.calls, std::vector<std::string>{"traffic"});
    EXPECT_EQ(view.traffic, text);

    // With the hint on, the tick also shows a balloon. The upload rate is now 0B/s because the
    // counter didn't move since the last tick.
    controller->setShowTrafficHint(true);
    controller->trafficTick();
    EXPECT_EQ(view.calls.back(), "balloon 显示加速 10000 上传速度:0B/s,下载速度:0B/s\r\n上传流量:1.5KB,下载流量:0B");
}

// The OpenVPN adapter stays from one connection to the next, and from one run
// of the program to the next, with its counters.
TEST_F(TrafficTest, EachConnectionsTotalsStartAtZero)
{
    const std::string idle = "上传速度:0B/s,下载速度:0B/s\r\n上传流量:0B,下载流量:0B";
    dialScript.adapterUp = true;
    dialScript.adapterSent = 5000;
    dialScript.adapterReceived = 9000;
    chooseFixedMode(DialMode::openvpn);
    dialScript.results = {{3, 0}};
    click();
    ASSERT_TRUE(controller->accelerating());

    // The counters already read 5000 and 9000 when the link comes up, yet the first tick shows
    // zero. Totals are taken relative to the counters at connect time.
    controller->trafficTick();
    EXPECT_EQ(view.traffic, idle) << "the counters of an earlier run";
    dialScript.adapterSent += 1024;
    controller->trafficTick();
    EXPECT_EQ(view.traffic, "上传速度:1.5KB/s,下载速度:0B/s\r\n上传流量:1.5KB,下载流量:0B");
    click();

    SCOPED_TRACE("the next connection, OpenVPN again");
    // Bytes counted while disconnected must not appear either, so the next connection takes a new
    // starting point.
    dialScript.adapterReceived += 2048;
    click();
    ASSERT_TRUE(controller->accelerating());
    controller->trafficTick();
    EXPECT_EQ(view.traffic, idle);
    click();

    SCOPED_TRACE("then PPTP");
    chooseFixedMode(DialMode::pptp);
    dialScript.results = {{1, 0}};
    click();
    uint32_t rates[2] = {100, 0};
    // PPTP rates arrive as a dial event, shown without /s: 100 × 1.5 = 150B. pump runs the pending
    // work before the view is checked.
    controller->onDialEvent(KZR_UPDATE_SPEED, rates);
    pump();
    EXPECT_EQ(view.traffic, "上传速度:150B,下载速度:0B\r\n上传流量:150B,下载流量:0B");
}

}  // namespace
