/*
 * Starts a detached thread with a copy of the dial's fields. That thread gives the OpenVPN library
 * the adapter, the GBK credentials, the filled template lines and then its command line. Any
 * exception is logged, and the running count is lowered before `done` is set.
 */
#include "connection/ovpn_client_thread.h"

#include "connection/ovpn_library.h"
#include "connection/ovpn_template.h"
#include "core/kzr_log.h"
#include "platform/gbk.h"
#include "platform/program_folder.h"

#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

constexpr const char* kAdapter = "kestrunvpn";
constexpr const char* kLogLabel = "kzr_ovpn_main(TThreadOpenvpn.Execute)";

std::string read_template()
{
    std::ifstream in(platform::program_path("ovpn.vpn"), std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read the template \"ovpn.vpn\"");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string ansi(const std::string& text, const char* what)
{
    std::optional<std::string> converted = platform::utf8_to_gbk(text);
    if (!converted)
        throw std::runtime_error(std::string("the ") + what + " has characters without an 8-bit form");
    return *converted;
}

}  // namespace

void TThreadOpenvpn::start() const
{
    // Counted before the thread exists, so a waiter never sees zero while a client is about to
    // start; a failed thread creation undoes the count.
    ++m_running;
    try {
        std::thread([copy = *this] { copy.execute(); }).detach();
    } catch (...) {
        --m_running;
        throw;
    }
}

void TThreadOpenvpn::execute() const
{
    try {
        run_client();
    } catch (const std::exception& error) {
        log(kLogLabel, error.what());
    }
    // Counted out before the event, so whoever sees the event sees the count.
    --m_running;
    m_done.set();
}

void TThreadOpenvpn::run_client() const
{
    const OvpnLibrary& library = ovpn_library();
    if (!library.bound())
        throw std::runtime_error("the client library is not bound");
    const std::string text = read_template();
    library.ksserverfun4(kAdapter);
    library.ksfun3(ansi(FUsername, "user name").c_str(), ansi(FPassword, "password").c_str());

    const std::vector<std::string> lines = ovpn_lines(fill_ovpn_template(text, FIp, FPort));
    if (lines.empty())
        throw std::runtime_error("the template \"ovpn.vpn\" is empty");
    // The buffer lives until run_client returns, after ksfun1, so the line pointers given to
    // ksfun2 stay valid through that call.
    auto buffer = std::make_unique<OvpnLineBuffer>();
    std::string error;
    if (!buffer->fill(lines, error))
        throw std::runtime_error(error);
    library.ksfun2(buffer->last_index(), buffer->lines());

    // Writable arrays, because the export takes char**; the count of 3 excludes the closing
    // nullptr.
    char pause_exit[] = "--pause-exit";
    char config[] = "--config";
    char template_name[] = "ovpn.vpn";
    char* arguments[] = {pause_exit, config, template_name, nullptr};
    library.ksfun1(3, arguments, arguments);
}
