// What the exports of kzr_system share inside the library.
#pragma once

#include "kzr_system.h"

#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Prints one diagnostic line to the standard output.
void system_say(std::string_view line);

// Runs an export's body; memory that cannot be had ends it with
// KZR_SYSTEM_NO_MEMORY, so nothing is ever thrown across the library's edge.
template <class Body>
int system_guard(std::string_view export_name, Body body) noexcept
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        try {
            system_say("Error: Failed to alloc memory, in " + std::string(export_name) + "()");
        } catch (const std::bad_alloc&) {
        }
        return KZR_SYSTEM_NO_MEMORY;
    }
}

// A GBK text from a caller as UTF-8; nullopt when it is not valid GBK or
// holds a control character (a line break would split the file it goes into).
std::optional<std::string> system_text_from_caller(std::string_view gbk);

// The current user's autostart folder, ending in '/'; nullopt when neither
// the XDG configuration folder nor the home folder is known.
std::optional<std::string> system_autostart_folder();

// The kernel release text ("6.1.0-18-amd64") as major * 100 + minor; 0 when
// it does not begin with two numbers.
int system_version_from_release(std::string_view release);

// What systemctl answered.
struct SystemctlAnswer {
    bool ran = false;    // started and ended in time with exit status 0
    std::string output;  // its standard output without the final line break
};

// Runs systemctl (found along the PATH) with `arguments`.
SystemctlAnswer system_systemctl(const std::vector<std::string>& arguments);

// The unit of a service name ("<name>.service" unless it ends so already);
// nullopt when the name could be read as an option or holds characters that
// a unit name cannot.
std::optional<std::string> system_unit_of(std::string_view service_name);

// The folder the unit files are written to, ending in '/'.
std::string system_unit_folder();
