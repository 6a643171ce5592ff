/*
 * Keeps a bounded window of probe delays, where an empty value is a lost probe, and turns it into
 * a node's delay and loss text. Points enter through add, oldest dropped first once full; loss,
 * latest and largest all read that same window.
 */
#include "servers/delay_history.h"

#include <algorithm>
#include <cmath>

// A capacity of 0 becomes 1, so add always keeps the newest point.
DelayHistory::DelayHistory(size_t capacity)
    : m_capacity(std::max<size_t>(capacity, 1))
{
}

void DelayHistory::add(std::optional<uint32_t> delay_ms)
{
    if (m_points.size() == m_capacity)
        m_points.pop_front();
    m_points.push_back(delay_ms);
}

double DelayHistory::loss() const
{
    if (m_points.empty())
        return 0;
    // Lost points over all points: 1 lost of 4 gives 0.25.
    const auto lost = std::count(m_points.begin(), m_points.end(), std::nullopt);
    return static_cast<double>(lost) / static_cast<double>(m_points.size());
}

std::optional<uint32_t> DelayHistory::latest() const
{
    return m_points.empty() ? std::nullopt : m_points.back();
}

uint32_t DelayHistory::largest() const
{
    uint32_t largest = 0;
    for (const std::optional<uint32_t>& point : m_points)
        largest = std::max(largest, point.value_or(0));
    return largest;
}

namespace {

std::string loss_text(double loss)
{
    const long percent = std::lround(loss * 100);
    // A loss of 0.004 rounds to 0 but shows "<1%", so any loss stays visible.
    if (percent == 0 && loss > 0)
        return "<1%";
    return std::to_string(percent) + "%";
}

}  // namespace

std::string node_figures_text(const DelayHistory& history)
{
    if (history.empty())
        return {};
    const std::optional<uint32_t> latest = history.latest();
    const std::string delay = latest ? std::to_string(*latest) + "ms" : "超时";
    return "节点延迟 " + delay + "  丢包 " + loss_text(history.loss());
}

std::string node_tooltip_text(const std::string& title, const DelayHistory& history)
{
    const std::string figures = node_figures_text(history);
    // With no points the tooltip is the title alone.
    return figures.empty() ? title : title + "\n" + figures;
}
