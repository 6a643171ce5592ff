// The node's delay history behind the graph and the tray's tip: the ring of
// the last points, the loss as a share of them, and the texts.
#include "servers/delay_history.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using Point = std::optional<uint32_t>;
constexpr Point lost = std::nullopt;

DelayHistory history_of(const std::vector<Point>& points, size_t capacity = DelayHistory::kPoints)
{
    DelayHistory history(capacity);
    for (const Point& point : points)
        history.add(point);
    return history;
}

TEST(DelayHistoryTest, KeepsOnlyTheNewestPointsOldestFirst)
{
    const DelayHistory history = history_of({10, lost, 30, 40, lost}, 3);
    EXPECT_EQ(std::vector<Point>(history.points().begin(), history.points().end()), (std::vector<Point>{30, 40, lost}));

    DelayHistory five_minutes;
    for (uint32_t second = 0; second < 305; ++second)
        five_minutes.add(second);
    ASSERT_EQ(five_minutes.points().size(), 300u);
    EXPECT_EQ(five_minutes.points().front(), Point(5));
    EXPECT_EQ(five_minutes.points().back(), Point(304));
}

TEST(DelayHistoryTest, FiguresOfThePointsKept)
{
    const struct {
        const char* name;
        std::vector<Point> points;
        size_t capacity;
        double loss;
        Point latest;
        uint32_t largest;
        const char* figures;
    } cases[] = {
        {"none yet", {}, 300, 0, lost, 0, ""},
        {"all answered", {41, 45, 39}, 300, 0, 39, 45, "节点延迟 39ms  丢包 0%"},
        {"one in four lost", {41, lost, 45, 40}, 300, 0.25, 40, 45, "节点延迟 40ms  丢包 25%"},
        {"the newest lost", {41, 45, lost}, 300, 1.0 / 3, lost, 45, "节点延迟 超时  丢包 33%"},
        {"every one lost", {lost, lost}, 300, 1, lost, 0, "节点延迟 超时  丢包 100%"},
        // A loss that rounds to 0% must not read as none.
        {"a small loss", [] { std::vector<Point> p(299, Point(20)); p.insert(p.begin(), lost); return p; }(), 300,
         1.0 / 300, 20, 20, "节点延迟 20ms  丢包 <1%"},
        // Points that left the ring no longer count for the loss.
        {"loss gone with its point", {lost, 50, 60}, 2, 0, 60, 60, "节点延迟 60ms  丢包 0%"},
    };
    for (const auto& c : cases) {
        const DelayHistory history = history_of(c.points, c.capacity);
        EXPECT_DOUBLE_EQ(history.loss(), c.loss) << c.name;
        EXPECT_EQ(history.latest(), c.latest) << c.name;
        EXPECT_EQ(history.largest(), c.largest) << c.name;
        EXPECT_EQ(node_figures_text(history), c.figures) << c.name;
    }
}

TEST(DelayHistoryTest, TheTipKeepsTheTitleAndAddsTheFiguresOnALineOfTheirOwn)
{
    EXPECT_EQ(node_tooltip_text("Kestrun网游加速器", DelayHistory()), "Kestrun网游加速器");
    EXPECT_EQ(node_tooltip_text("Kestrun网游加速器", history_of({lost, 41})), "Kestrun网游加速器\n节点延迟 41ms  丢包 50%");
}

}  // namespace
