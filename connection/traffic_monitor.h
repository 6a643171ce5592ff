// The traffic figures: rates and totals of the tunnel, shown at 1.5 times the
// measured byte counts. PPTP and L2TP links report their rates once a second
// and the totals are their sums; in OpenVPN mode the totals are the adapter's
// counters since the connection began and the rates their changes. The
// totals are the context's trafficUp and trafficDown (32 bits, wrapping);
// each connection's start at 0, although the OpenVPN adapter, and its
// counters, outlive connections and runs of the program.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// "1023B", "1.5KB", "1.0MB", "3.0GB": one decimal place, nearest value.
std::string sizeText(uint64_t bytes);

// What the window shows of `measured` bytes: 1.5 times, to the nearest byte.
uint64_t shown_bytes(uint64_t measured);

struct TrafficFigures {
    std::string upRate;
    std::string downRate;
    std::string upTotal;
    std::string downTotal;

    // "上传速度:%s,下载速度:%s\r\n上传流量:%s,下载流量:%s".
    std::string text() const;
};

class TrafficMonitor {
public:
    static constexpr const char* kBalloonTitle = "显示加速";
    static constexpr int kBalloonTimeoutMs = 10000;
    static constexpr int kTimerIntervalMs = 1000;

    // A connection begins: the totals are 0, and the counters of the adapter
    // with `address` (when there is one) count from here. Without an adapter
    // yet, they count from the first tick that finds one.
    void start(const std::string& address = {});
    // A rate event of the dial library: adds the rates to the totals.
    TrafficFigures onRates(uint32_t sent, uint32_t received) const;
    // A traffic-timer tick in OpenVPN mode: the counters of the adapter with
    // `address`, less those at the start, become the totals; without such an
    // adapter they stay.
    TrafficFigures onTimer(const std::string& address);

private:
    // The adapter's counters when the connection began; before any start,
    // the counters themselves are the totals.
    std::atomic<bool> m_zeroKnown = true;
    std::atomic<uint32_t> m_zeroSent = 0;
    std::atomic<uint32_t> m_zeroReceived = 0;
};
