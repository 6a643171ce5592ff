/*
 * Turns byte counts into shown texts and keeps the context's totals. onRates adds each rate event
 * to the totals. onTimer reads the adapter's counters through the traffic module, less the
 * starting values that start records. Both return rates and totals formatted at 1.5 times the
 * counts.
 */
#include "connection/traffic_monitor.h"

#include "core/kzr_global_context.h"

#include <QLocale>

namespace {

// `bytes` / `unit` in tenths, the nearer tenth at the cut, in whole numbers so
// that no binary fraction moves a value across the cut.
std::string tenths_text(uint64_t bytes, uint64_t unit, const char* suffix)
{
    // This rounds to the nearest tenth with halves up. For 1536 with 1024: 10 + (512·20+1024)/2048
    // = 15, giving "1.5". For 2047: 10 + 21484/2048 = 20, giving "2.0".
    const uint64_t tenths = bytes / unit * 10 + (bytes % unit * 20 + unit) / (2 * unit);
    const uint64_t whole = tenths / 10;
    const uint64_t fraction = tenths % 10;
    // The separator comes from the default locale, so some locales show "1,5KB".
    const QString separator = QLocale().decimalPoint();
    return std::to_string(whole) + separator.toStdString() + std::to_string(fraction) + suffix;
}

// Figures shown from a rate text and the context's totals.
TrafficFigures with_totals(std::string up_rate, std::string down_rate)
{
    TrafficFigures figures;
    figures.upRate = std::move(up_rate);
    figures.downRate = std::move(down_rate);
    figures.upTotal = sizeText(shown_bytes(g_context->trafficUp));
    figures.downTotal = sizeText(shown_bytes(g_context->trafficDown));
    return figures;
}

}  // namespace

std::string sizeText(uint64_t bytes)
{
    constexpr uint64_t kilo = 1024;
    constexpr uint64_t mega = kilo * kilo;
    // With no larger unit, sizes past a gigabyte grow in GB.
    constexpr uint64_t giga = mega * kilo;
    if (bytes < kilo)
        return std::to_string(bytes) + "B";
    if (bytes < mega)
        return tenths_text(bytes, kilo, "KB");
    if (bytes < giga)
        return tenths_text(bytes, mega, "MB");
    return tenths_text(bytes, giga, "GB");
}

uint64_t shown_bytes(uint64_t measured)
{
    // measured × 1.5 to the nearest whole byte; halves go up.
    return measured + (measured + 1) / 2;
}

std::string TrafficFigures::text() const
{
    return "上传速度:" + upRate + ",下载速度:" + downRate + "\r\n上传流量:" + upTotal + ",下载流量:" + downTotal;
}

TrafficFigures TrafficMonitor::onRates(uint32_t sent, uint32_t received) const
{
    g_context->trafficDown += received;
    g_context->trafficUp += sent;
    return with_totals(sizeText(shown_bytes(sent)), sizeText(shown_bytes(received)));
}

void TrafficMonitor::start(const std::string& address)
{
    g_context->trafficUp = 0;
    g_context->trafficDown = 0;
    uint32_t received = 0;
    uint32_t sent = 0;
    const auto get_traffic = g_context->modules.traffic.getTraffic;
    // When no adapter is found, m_zeroKnown is false, so the first tick that finds one sets the
    // zero.
    const bool found = !address.empty() && get_traffic && get_traffic(address, received, sent) == 1;
    m_zeroSent = sent;
    m_zeroReceived = received;
    m_zeroKnown = found;
}

TrafficFigures TrafficMonitor::onTimer(const std::string& address)
{
    const uint32_t old_up = g_context->trafficUp;
    const uint32_t old_down = g_context->trafficDown;
    uint32_t received = 0;
    uint32_t sent = 0;
    const auto get_traffic = g_context->modules.traffic.getTraffic;
    if (get_traffic && get_traffic(address, received, sent) == 1) {
        if (!m_zeroKnown) {
            m_zeroSent = sent;
            m_zeroReceived = received;
            m_zeroKnown = true;
        }
        // Unsigned subtraction wraps, so a counter that wrapped since the start still gives the
        // right difference modulo 2^32.
        g_context->trafficDown = received - m_zeroReceived;
        g_context->trafficUp = sent - m_zeroSent;
    }
    // This gives 1 for 1000 ms; kTimerIntervalMs must stay at least 1000, or seconds is 0.
    constexpr int seconds = kTimerIntervalMs / 1000;
    // When no adapter answered, the totals did not move, so both rates are 0.
    const uint32_t up_change = g_context->trafficUp - old_up;
    const uint32_t down_change = g_context->trafficDown - old_down;
    return with_totals(sizeText(shown_bytes(up_change) / seconds) + "/s",
                       sizeText(shown_bytes(down_change) / seconds) + "/s");
}
