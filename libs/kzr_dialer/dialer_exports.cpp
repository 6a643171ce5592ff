// The three exports and the dial notifications.
#include "dialer_state.h"

namespace {

// Protocols 0 to 3 pass. The unsigned cast at the check turns a negative protocol into a huge
// value, so it is refused too.
constexpr uint32_t kHighestProtocol = 3;

// Runs on the link's own thread for each change of a dial's state.
void on_dial_notification(uint64_t registration, platform::PppHandle handle, uint32_t state, uint32_t error, uint32_t extended)
{
    dialer_say("dwError = %u", error);
    dialer_say("rascs = %u", state);
    DialerState& dialer = DialerState::instance();
    // The error event carries both codes. It goes out before the state check, so one notification
    // can yield KZR_ERROR and then KZR_CONNECTED.
    if (error != 0 || extended != 0) {
        uint32_t codes[2] = {error, extended};
        dialer.deliver(registration, KZR_ERROR, codes);
    }
    if (state == platform::kPppStateConnected) {
        dialer_say("KZR_CONNECTED>>>>>>>>>");
        // The monitor starts only while the registration captured at dial time is current; deliver
        // returns false once set_dial_callback has replaced it.
        if (dialer.deliver(registration, KZR_CONNECTED, nullptr))
            dialer.start_monitor(registration, handle);
    }
}

}  // namespace

int32_t set_dial_callback(uint32_t context, kzr_dial_callback callback)
{
    DialerState::instance().register_callback(context, callback);
    return 0;
}

int32_t dial_up(int32_t protocol, const char* user, const char* password, const char* server)
{
    if (!user || !password || !server) {
        dialer_say("Error: PARAM, in dial_up()");
        return KZR_DIALER_PARAM;
    }
    if (static_cast<uint32_t>(protocol) > kHighestProtocol) {
        dialer_say("Error: No Protocol in dial_up()");
        return KZR_DIALER_NO_PROTOCOL;
    }
    try {
        const DialerSettings settings = dialer_settings_in(dialer_library_folder());
        const platform::PppDialRequest request{
            settings.pppd, settings.xl2tpd, settings.phonebook, dialer_entry_of(static_cast<uint32_t>(protocol)), user, password, server};
        DialerState& dialer = DialerState::instance();
        // The registration is read once and captured by value, so a later re-registration makes
        // deliver drop every notification of this dial.
        const uint64_t registration = dialer.registration();
        const auto notify = [registration](platform::PppHandle handle, uint32_t state, uint32_t error, uint32_t extended) {
            on_dial_notification(registration, handle, state, error, extended);
        };
        // replace_connection hangs up the held link and stops its monitor, then dials under the
        // state lock and keeps the handle only on kPppOk.
        const uint32_t status = dialer.replace_connection([&](platform::PppHandle& handle) { return platform::ppp_dial(request, notify, handle); });
        if (status != platform::kPppOk)
            dialer_say("Error: Failed to call RasDialA in dial_up()");
        return static_cast<int32_t>(status);
    } catch (const std::exception&) {
        dialer_say("Error: Failed to call RasDialA in dial_up()");
        // Any std::exception thrown while building the request or dialling is reported as
        // KZR_DIAL_PORT_NOT_AVAILABLE.
        return KZR_DIAL_PORT_NOT_AVAILABLE;
    }
}

int32_t dial_down(void)
{
    const platform::PppHandle connection = DialerState::instance().connection();
    // With no held connection there is nothing to hang up, and 0 comes back.
    if (connection == 0)
        return 0;
    const uint32_t status = platform::ppp_hang_up(connection);
    if (status != platform::kPppOk)
        dialer_say("Error: Failed to call RasHangUpA in dial_down\n ret = %u", status);
    else
        dialer_say("Success to dial_down");
    return static_cast<int32_t>(status);
}
