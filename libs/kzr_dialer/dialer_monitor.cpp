// The monitor of one connected link: finds its address and adapter, reports
// the address once, then measures and reports the byte rates about once a
// second until the link goes, and reports that. It ends early and quietly when
// set_dial_callback replaces the registration it reports to.
#include "dialer_state.h"

#include "platform/clock.h"

#include <chrono>
#include <cstring>

namespace {

constexpr auto kMeasurementWait = std::chrono::milliseconds(990);

bool link_connected(platform::PppHandle connection)
{
    uint32_t state = 0;
    if (const uint32_t status = platform::ppp_connect_status(connection, state); status != platform::kPppOk) {
        dialer_say("un connection>>>");
        dialer_say("ret\t\t= %u", status);
        return false;
    }
    if (state != platform::kPppStateConnected) {
        dialer_say("un connection>>>");
        return false;
    }
    dialer_say("connection>>>");
    return true;
}

bool stopped(Monitor& monitor)
{
    std::lock_guard lock(monitor.mutex);
    return monitor.stop;
}

SpeedProbe probe_of(Monitor& monitor)
{
    SpeedProbe probe;
    probe.octets = get_net_octets;
    probe.ticks = platform::tick_count;
    probe.wait = [&monitor] {
        std::unique_lock lock(monitor.mutex);
        return !monitor.wake.wait_for(lock, kMeasurementWait, [&] { return monitor.stop; });
    };
    return probe;
}

void report_disconnected(const Monitor& monitor)
{
    DialerState& state = DialerState::instance();
    if (state.registration() != monitor.registration)
        return;
    dialer_say("KZR_DISCONNECTED>>>>>>>>>");
    state.deliver(monitor.registration, KZR_DISCONNECTED, nullptr);
}

// Without its address or adapter the link cannot be watched, and the monitor
// ends quietly. A link that went before they were found is still reported
// gone, since its caller was told it was up.
void give_up(const Monitor& monitor)
{
    if (!link_connected(monitor.connection))
        report_disconnected(monitor);
}

void watch_link(Monitor& monitor)
{
    DialerState& state = DialerState::instance();
    dialer_say("KZR_GATEWAY>>>>>>>>>");
    char address[17] = {};
    const int found = get_vpn_net_gateway(address, sizeof address, monitor.connection);
    dialer_say("g_ip_address = %s", address);
    if (found != 0)
        return give_up(monitor);
    uint32_t index = 0;
    if (get_adapter_index(address, &index) != 0)
        return give_up(monitor);
    dialer_say("g_index = %u", index);
    const auto publish_address = [&] {
        std::memcpy(state.ip_address(), address, sizeof address);
        state.index() = index;
    };
    if (!state.deliver(monitor.registration, KZR_GATEWAY, state.ip_address(), publish_address))
        return;

    const SpeedProbe probe = probe_of(monitor);
    uint32_t rates[2] = {};
    while (!stopped(monitor) && link_connected(monitor.connection) && compute_net_speed(index, rates, probe) == 0) {
        dialer_say("KZR_UPDATE_SPEED>>>>>>>>>");
        const auto publish_rates = [&] { std::memcpy(state.rates(), rates, sizeof rates); };
        if (!state.deliver(monitor.registration, KZR_UPDATE_SPEED, state.rates(), publish_rates))
            return;
    }
    report_disconnected(monitor);
}

}  // namespace

void run_monitor(const std::shared_ptr<Monitor>& monitor)
{
    watch_link(*monitor);
    monitor->finished = true;
}
