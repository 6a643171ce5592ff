// The OpenVPN client library's exports, as the stand-in of fake_ovpn_control.h.
#include "fake_ovpn_control.h"

#include <cstring>

namespace {

using Handler = void (*)(const char*);

// The one control record, returned by fake_ovpn_control; each export locks its mutex before
// touching it or the two globals below.
FakeOvpnControl g_control;
Handler g_handler = nullptr;
// Set by ksfun5 and cleared at the start of each ksfun1 run, so a stop sent between runs does not
// end the next run.
bool g_stop = false;

// Callers must already hold g_control.mutex, since the map is shared with the test.
void count(const char* name)
{
    ++g_control.calls[name];
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) FakeOvpnControl* fake_ovpn_control()
{
    return &g_control;
}

// Records the call, then passes each output line to the current handler. It reads the handler
// under the lock but calls it outside the lock, so a handler may call other exports. It then
// blocks until ksfun5 unless ends_by_itself is set.
__attribute__((visibility("default"))) int ksfun1(int count_given, char** arguments, char** same)
{
    std::vector<std::string> output;
    bool ends_by_itself = false;
    {
        std::lock_guard lock(g_control.mutex);
        count("ksfun1");
        g_control.argument_count = count_given;
        g_control.arguments.clear();
        for (char** argument = arguments; argument && *argument; ++argument)
            g_control.arguments.emplace_back(*argument);
        // Compares only the two pointers, not the strings they point to.
        g_control.same_arguments = arguments == same;
        // A run that starts while another is still inside counts as overlapping.
        if (g_control.running)
            ++g_control.overlapping_runs;
        g_control.running = true;
        g_stop = false;
        output = g_control.output;
        ends_by_itself = g_control.ends_by_itself;
    }
    for (const std::string& line : output) {
        Handler handler = nullptr;
        {
            std::lock_guard lock(g_control.mutex);
            handler = g_handler;
        }
        if (handler)
            handler(line.c_str());
    }
    std::unique_lock lock(g_control.mutex);
    if (!ends_by_itself)
        g_control.changed.wait(lock, [] { return g_stop; });
    g_control.running = false;
    g_control.changed.notify_all();
    return 0;
}

__attribute__((visibility("default"))) int ksfun2(int last_index, char** lines)
{
    std::lock_guard lock(g_control.mutex);
    count("ksfun2");
    g_control.last_index = last_index;
    g_control.lines.clear();
    int i = 0;
    for (; lines && lines[i]; ++i)
        g_control.lines.emplace_back(lines[i]);
    // True only when the null entry comes right after last_index, e.g. last_index 2 with three
    // lines and then null.
    g_control.lines_null_terminated = i == last_index + 1;
    return 0;
}

__attribute__((visibility("default"))) int ksfun3(const char* user, const char* password)
{
    std::lock_guard lock(g_control.mutex);
    count("ksfun3");
    g_control.user = user;
    g_control.password = password;
    return 0;
}

__attribute__((visibility("default"))) int ksfun5()
{
    std::lock_guard lock(g_control.mutex);
    count("ksfun5");
    g_stop = true;
    g_control.changed.notify_all();
    return 0;
}

__attribute__((visibility("default"))) int ksfun7(uint32_t* address)
{
    std::lock_guard lock(g_control.mutex);
    count("ksfun7");
    // Only a result of 0 writes the address; any other result leaves the caller's value untouched.
    if (g_control.address_result == 0)
        *address = g_control.address;
    return g_control.address_result;
}

__attribute__((visibility("default"))) int ksfun9(Handler handler)
{
    std::lock_guard lock(g_control.mutex);
    count("ksfun9");
    g_handler = handler;
    g_control.handler_history.push_back(handler != nullptr);
    return 0;
}

__attribute__((visibility("default"))) int ksfun11()
{
    std::lock_guard lock(g_control.mutex);
    count("ksfun11");
    return g_control.adapter_ready_result;
}

__attribute__((visibility("default"))) int ksfun12(char* gateway)
{
    std::lock_guard lock(g_control.mutex);
    count("ksfun12");
    if (g_control.gateway_result == 0)
        std::memcpy(gateway, g_control.gateway.c_str(), std::min<size_t>(g_control.gateway.size() + 1, 50));
    return g_control.gateway_result;
}

__attribute__((visibility("default"))) int ksserverfun4(const char* adapter)
{
    std::lock_guard lock(g_control.mutex);
    count("ksserverfun4");
    g_control.adapters.emplace_back(adapter);
    return 0;
}

}  // extern "C"
