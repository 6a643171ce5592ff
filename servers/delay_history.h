// The delay and loss to the connected node over the last minutes: one point
// a second, the newest last. A point is the delay of that second's probe, or
// nothing when the probe went unanswered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

class DelayHistory {
public:
    // Five minutes of one point a second.
    static constexpr size_t kPoints = 300;

    explicit DelayHistory(size_t capacity = kPoints);

    // The newest point; the oldest goes once `capacity` are kept.
    void add(std::optional<uint32_t> delay_ms);
    void clear() { m_points.clear(); }

    // Oldest first.
    const std::deque<std::optional<uint32_t>>& points() const { return m_points; }
    size_t capacity() const { return m_capacity; }
    bool empty() const { return m_points.empty(); }

    // The share of the kept points that went unanswered, from 0 to 1; 0 while
    // there is none.
    double loss() const;
    // The delay of the newest point; nullopt when it was lost or there is none.
    std::optional<uint32_t> latest() const;
    // The largest delay kept; 0 when none was answered.
    uint32_t largest() const;

private:
    size_t m_capacity;
    std::deque<std::optional<uint32_t>> m_points;
};

// The newest figures, "节点延迟 41ms  丢包 2%" ("节点延迟 超时" when the newest
// probe went unanswered); empty while there is no point. The loss is that of
// every kept point, in whole percent, "<1%" for a loss that is not 0 but
// rounds to it.
std::string node_figures_text(const DelayHistory& history);

// The tray icon's tip: the application's title, then the figures on a line of
// their own when there are any.
std::string node_tooltip_text(const std::string& title, const DelayHistory& history);
