// Where the dial library finds pppd and the phonebook, and what it prints.
#include "dialer_internal.h"

#include "platform/ini_file.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>

namespace {

constexpr const char* kDefaultPppd = "/usr/sbin/pppd";
constexpr const char* kDefaultXl2tpd = "/usr/sbin/xl2tpd";

// A program named by the settings; relative names are taken from `folder`.
std::string program_setting(const platform::IniFile& settings, const char* key, const char* fallback, const std::string& folder)
{
    const std::string program = settings.read_string("dial", key, "");
    if (program.empty())
        return fallback;
    return program.front() == '/' ? program : folder + program;
}

}  // namespace

void dialer_say(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::vprintf(format, arguments);
    va_end(arguments);
    std::putchar('\n');
    std::fflush(stdout);
}

// The library ships in the program folder, so the settings and the phonebook
// beside it are the program's own; looking beside the library rather than in
// the current directory keeps a dial independent of where it was started from.
DialerSettings dialer_settings_in(const std::string& folder)
{
    const platform::IniFile file(folder + "settings.ini");
    DialerSettings settings;
    settings.pppd = program_setting(file, "pppd", kDefaultPppd, folder);
    settings.xl2tpd = program_setting(file, "xl2tpd", kDefaultXl2tpd, folder);
    settings.phonebook = folder + "rasphone.pbk";
    return settings;
}

std::string dialer_library_folder()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&dialer_library_folder), &info) == 0 || !info.dli_fname)
        return "./";
    const std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

const char* dialer_entry_of(uint32_t protocol)
{
    switch (protocol) {
    case 1:
        return "KESTRUN_PPTP";
    case 2:
        return "KESTRUN_L2TP";
    default:
        return "OPENVPN";
    }
}
