/*
 * C entry points that check the caller's pointers and sizes, copy what they need and hand it to
 * the one ClientSession that instance() returns, which keeps the lines, credentials, adapter and
 * handler between calls; where a std::exception can be thrown, it becomes -1.
 */
#include "kzr_ovpn_lib.h"

#include "client_session.h"

#include <net/if.h>

#include <cstring>
#include <exception>

using kzr_ovpn::ClientSession;

namespace {

// The configuration of one run is small; anything far beyond is refused.
constexpr int kMostLines = 10000;

}  // namespace

int ksfun1(int, char** arguments, char**)
{
    try {
        // Blocks until the run ends, so the caller keeps this on a thread of its own.
        return ClientSession::instance().run(arguments);
    } catch (const std::exception&) {
        return -1;
    }
}

int ksfun2(int last_index, char** lines)
{
    // A last_index of -1 is allowed and keeps an empty list.
    if (!lines || last_index < -1 || last_index >= kMostLines)
        return -1;
    try {
        std::vector<std::string> kept;
        // Copying stops at the first null entry: last_index 3 with lines[2] null keeps two lines.
        for (int i = 0; i <= last_index && lines[i]; ++i)
            kept.emplace_back(lines[i]);
        ClientSession::instance().set_lines(std::move(kept));
        return 0;
    } catch (const std::exception&) {
        return -1;
    }
}

int ksfun3(const char* user, const char* password)
{
    if (!user || !password)
        return -1;
    try {
        ClientSession::instance().set_credentials(user, password);
        return 0;
    } catch (const std::exception&) {
        return -1;
    }
}

int ksfun5(void)
{
    ClientSession::instance().stop();
    return 0;
}

int ksfun9(kzr_ovpn_line_handler handler)
{
    ClientSession::instance().set_handler(handler);
    return 0;
}

int ksfun7(uint32_t* address)
{
    if (!address)
        return -1;
    const std::optional<uint32_t> local = ClientSession::instance().address();
    if (!local)
        return -1;
    *address = *local;
    return 0;
}

int ksfun11(void)
{
    return ClientSession::instance().adapter_ready() ? 0 : -1;
}

int ksfun12(char* gateway)
{
    if (!gateway)
        return -1;
    const std::optional<std::string> known = ClientSession::instance().gateway();
    // The caller's buffer holds 50 bytes; a dotted address needs at most 16.
    if (!known || known->size() >= 50)
        return -1;
    // The size checked below 50 means the text and its terminating NUL, copied by size() + 1, fit
    // the buffer.
    std::memcpy(gateway, known->c_str(), known->size() + 1);
    return 0;
}

int ksserverfun4(const char* adapter)
{
    // Names of IFNAMSIZ bytes or more, empty names and names with a slash are refused before the
    // session sees them.
    if (!adapter || !*adapter || std::strlen(adapter) >= IFNAMSIZ || std::strchr(adapter, '/'))
        return -1;
    try {
        ClientSession::instance().select_adapter(adapter);
        return 0;
    } catch (const std::exception&) {
        return -1;
    }
}
