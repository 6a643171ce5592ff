/*
 * Runs one connect's dial on the worker. dialChosenMode dials the stored mode and passes a
 * repairable error to repairDial's four repair variants. If that also fails, it goes to
 * dialWithFallback, which tries the other library protocols and then OpenVPN. Each attempt first
 * stores its mode through the ContextStore, and dialCurrentMode then reads `dial` back and routes
 * to the dial library or to the OpenVPN module. Status texts, pauses and the driver install all go
 * through injected callables.
 */
#include "connection/dial_sequence.h"

#include "connection/dial_choice.h"
#include "core/kzr_global_context.h"
#include "core/kzr_log.h"
#include "core/library_units.h"
#include "platform/gbk.h"
#include "platform/text.h"

namespace {

constexpr const char* kLogLabel = "quillon.ui_main";
constexpr int32_t kOpenvpnPort = 8000;
// The dial library's protocol numbers.
constexpr int32_t kProtocolPptp = 1;
constexpr int32_t kProtocolL2tp = 2;
// Returned when no dial could be made at all: unbound exports, a text with no GBK form, an
// unhandled mode, or a fallback that had nothing to try.
constexpr int kErrorNotStarted = -1;
// Dial errors after which the same protocol is dialled again.
constexpr int kRepairableErrors[] = {633, 678, 756};
// One text per repair attempt, in order; repairDial indexes it with attempt - 1, so its four
// entries match that loop's four attempts.
constexpr const char* kRepairTexts[] = {"启动失败，尝试修复链接...", "启动失败，尝试修复链接1...",
                                        "启动失败，尝试修复链接2...", "启动失败，尝试修复链接3..."};
// Whitespace is trimmed before the GBK conversion; an empty optional means the text has no GBK
// form, and dialLibrary then does not dial.
std::optional<std::string> dial_text(const std::string& text)
{
    return platform::utf8_to_gbk(platform::trimmed(text));
}

}  // namespace

DialerExports bind_dialer_exports()
{
    platform::Library& library = kzr_dialer_library();
    DialerExports exports;
    exports.setDialCallback = BOUND_EXPORT(library, set_dial_callback);
    exports.dialUp = BOUND_EXPORT(library, dial_up);
    exports.dialDown = BOUND_EXPORT(library, dial_down);
    return exports;
}

DialSequence::DialSequence(DialerExports dialer, kzr_dial_callback eventHandler, std::function<void()> installDriver,
                           std::function<void(std::chrono::milliseconds)> pause, StatusPoster status,
                           ContextStore store)
    : m_dialer(dialer)
    , m_eventHandler(eventHandler)
    , m_installDriver(std::move(installDriver))
    , m_pause(std::move(pause))
    , m_status(std::move(status))
    , m_store(std::move(store))
{
}

void DialSequence::progress(const std::string& text)
{
    m_status(text, StatusKind::progress);
}

void DialSequence::outcome(const std::string& text)
{
    m_status(text, StatusKind::outcome);
}

void DialSequence::storeMode(int32_t dial)
{
    m_store([dial] { g_context->dial = dial; });
}

int DialSequence::dialChosenMode()
{
    const int32_t chosen = g_context->dial;
    const int result = reDialError(dialCurrentMode());
    // The fallback starts from whatever mode is stored now, which may be a repair mode rather than
    // `chosen`. Success on either path returns 0 and leaves the working mode stored.
    if (result == 0 || dialWithFallback(g_context->dial) == 0)
        return 0;
    // The user chose this mode: it stays, and its own error is the one shown,
    // not that of the last mode the fallback tried.
    storeMode(chosen);
    return result;
}

int DialSequence::dialCurrentMode()
{
    const int32_t dial = g_context->dial;
    int result = kErrorNotStarted;
    switch (dial_protocol(dial)) {
    case DialMode::pptp:
        result = dialLibrary(kProtocolPptp);
        break;
    case DialMode::l2tp:
        result = dialLibrary(kProtocolL2tp);
        break;
    case DialMode::openvpn: {
        const Tmodule_ovpn& ovpn = g_context->modules.ovpn;
        if (ovpn.dial)
            result = ovpn.dial(g_context->account, g_context->password, g_context->servip, kOpenvpnPort);
        break;
    }
    default:
        break;
    }
    log(kLogLabel, "dialerr: " + std::to_string(result) + ", dialindex: " + std::to_string(dial));
    return result;
}

int DialSequence::dialLibrary(int32_t protocol)
{
    const DialerExports& dialer = m_dialer;
    if (!dialer.setDialCallback || !dialer.dialUp)
        return kErrorNotStarted;
    const auto account = dial_text(g_context->account);
    const auto password = dial_text(g_context->password);
    const auto server = dial_text(g_context->servip);
    if (!account || !password || !server) {
        log(kLogLabel, "dial: a text without a GBK form");
        return kErrorNotStarted;
    }
    dialer.setDialCallback(0, m_eventHandler);
    return dialer.dialUp(protocol, account->c_str(), password->c_str(), server->c_str());
}

void DialSequence::dialDown()
{
    if (m_dialer.dialDown)
        m_dialer.dialDown();
}

int DialSequence::reDialError(int error)
{
    // Only the listed codes lead to repairs: 678 runs repairDial and gives back its result, while
    // any other code, 0 included, comes back unchanged.
    for (int repairable : kRepairableErrors)
        if (error == repairable)
            return repairDial();
    return error;
}

int DialSequence::repairDial()
{
    const DialMode protocol = dial_protocol(g_context->dial);
    if (protocol != DialMode::pptp && protocol != DialMode::l2tp)
        return kErrorNotStarted;
    int result = kErrorNotStarted;
    // Each of the four attempts stores the protocol's next repair variant before dialling. The
    // first 0 ends the loop; otherwise the fourth attempt's error is returned and its repair mode
    // stays stored.
    for (int attempt = 1; attempt <= 4; ++attempt) {
        progress(kRepairTexts[attempt - 1]);
        storeMode(dial_value(repair_mode(protocol, attempt)));
        result = dialCurrentMode();
        if (result == 0)
            return 0;
    }
    return result;
}

bool DialSequence::tryMode(DialMode mode, int& last)
{
    const std::string number = std::to_string(dial_value(mode));
    progress("初始化模式" + number + "...");
    storeMode(dial_value(mode));
    // A failed mode gets the same repair chance as the chosen one. Only when that fails too is its
    // error kept in `last` for the caller.
    int result = dialCurrentMode();
    if (result == 0)
        return true;
    result = reDialError(result);
    if (result == 0)
        return true;
    last = result;
    progress("模式" + number + "无响应...");
    m_pause(std::chrono::milliseconds(100));
    return false;
}

bool DialSequence::openvpnReady()
{
    const Tmodule_ovpn& ovpn = g_context->modules.ovpn;
    if (ovpn.handle == 1)
        return true;
    progress("正在自动安装模式三驱动程序...");
    m_installDriver();
    // The module's check runs here; its outcome is stored on the window's thread.
    const int handle = openvpn_status(ovpn);
    m_store([handle] { g_context->modules.ovpn.handle = handle; });
    if (handle == 1)
        return true;
    outcome("你没有能成功安装驱动。加速器无法使用");
    return false;
}

int DialSequence::dialWithFallback(int32_t startMode)
{
    if (startMode < 0 || startMode > dial_value(DialMode::l2tp_repair_4))
        return kErrorNotStarted;
    const Tmodules& modules = g_context->modules;
    // A start of 0 marks no mode as failed, so both library protocols are tried; otherwise the
    // failed mode's protocol is skipped. For example, a failed PPTP start tries L2TP, then
    // OpenVPN.
    const DialMode failed = startMode == 0 ? DialMode::automatic : dial_protocol(startMode);
    int last = kErrorNotStarted;
    for (DialMode mode : {DialMode::pptp, DialMode::l2tp}) {
        const int32_t status = mode == DialMode::pptp ? modules.pptp.handle : modules.l2tp.handle;
        if (mode != failed && status == 1 && tryMode(mode, last))
            return 0;
    }
    // OpenVPN is tried last, unless it was the failed mode or its driver cannot be made ready.
    // `last` stays kErrorNotStarted if nothing was dialled.
    if (failed == DialMode::openvpn || !openvpnReady())
        return last;
    return tryMode(DialMode::openvpn, last) ? 0 : last;
}
