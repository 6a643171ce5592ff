// System services as systemd units. The service manager's steps map onto
// systemctl calls one by one, so each failure keeps its own code: reaching the
// manager, finding the unit, reading its state, reading and changing how it
// starts, and starting it.
#include "system_internal.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

bool manager_answers()
{
    return system_systemctl({"show", "--property=Version"}).ran;
}

int open_manager(std::string_view export_name)
{
    if (manager_answers())
        return KZR_SYSTEM_OK;
    system_say("Error: Failed to reach the service manager, in " + std::string(export_name) + "()");
    return KZR_SYSTEM_OPEN_MANAGER;
}

// One property of a unit, or nullopt when systemctl does not answer.
std::optional<std::string> unit_property(const std::string& unit, const char* property)
{
    SystemctlAnswer answer = system_systemctl({"show", std::string("--property=") + property, "--value", "--", unit});
    if (!answer.ran)
        return std::nullopt;
    return std::move(answer.output);
}

bool unit_exists(const std::string& unit)
{
    const std::optional<std::string> load_state = unit_property(unit, "LoadState");
    return load_state && !load_state->empty() && *load_state != "not-found";
}

// `text` with its specifiers (%) kept literal; systemd expands them in every value.
std::string literal_specifiers(const std::string& text)
{
    std::string value;
    for (char c : text) {
        if (c == '%')
            value += c;
        value += c;
    }
    return value;
}

// systemd reads a leading "-", "@", ":", "+" or "!" as a prefix of the command,
// not as part of its path.
bool starts_with_prefix(const std::string& program)
{
    return program.find_first_of("-@:+!") == 0;
}

// What systemd runs: an absolute path to a file, or a file name it looks up;
// it refuses quotes, backslashes and control characters in either.
bool runnable_by_systemd(const std::string& program)
{
    constexpr size_t kMaxPath = 4095;
    constexpr size_t kMaxName = 255;
    if (program.empty() || program.size() > kMaxPath || program.back() == '/' || starts_with_prefix(program))
        return false;
    if (program.find_first_of("\"'\\\x7F") != std::string::npos)
        return false;
    const bool absolute = program.front() == '/';
    if (!absolute && (program.find('/') != std::string::npos || program == "." || program == ".."))
        return false;
    size_t start = 0;
    while (start < program.size()) {
        const size_t end = std::min(program.find('/', start), program.size());
        if (end - start > kMaxName)
            return false;
        start = end + 1;
    }
    return true;
}

// The ExecStart word of the program: the ':' prefix keeps '$' literal (no
// variable is expanded in the command), '%' is doubled so no specifier is
// read, and the quotes keep spaces inside the one word.
std::string exec_start_word(const std::string& program)
{
    return "\":" + literal_specifiers(program) + "\"";
}

std::string unit_file(const std::string& display_name, const std::string& program)
{
    return "[Unit]\n"
           "Description="
        + literal_specifiers(display_name) + "\n"
                                             "\n"
                                             "[Service]\n"
                                             "Type=simple\n"
                                             "ExecStart="
        + exec_start_word(program) + "\n"
                                     "\n"
                                     "[Install]\n"
                                     "WantedBy=multi-user.target\n";
}

bool write_new_file(const std::string& path, const std::string& content)
{
    std::error_code error;
    if (fs::symlink_status(path, error).type() != fs::file_type::not_found)
        return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    out.flush();
    return static_cast<bool>(out);
}

int create_unit(const char* name, const char* display_name, const char* path)
{
    const std::optional<std::string> unit = system_unit_of(name);
    const std::optional<std::string> description = system_text_from_caller(display_name);
    const std::optional<std::string> program = system_text_from_caller(path);
    const std::string file = system_unit_folder() + unit.value_or("");
    bool created = unit && description && program && runnable_by_systemd(*program) && !unit_exists(*unit)
        && write_new_file(file, unit_file(*description, *program));
    if (created && !(system_systemctl({"daemon-reload"}).ran && system_systemctl({"enable", "--", *unit}).ran)) {
        std::error_code ignored;
        fs::remove(file, ignored);
        system_systemctl({"daemon-reload"});
        created = false;
    }
    if (!created) {
        system_say("Error: Failed to create the unit, in install_services()");
        return KZR_SYSTEM_CREATE;
    }
    return KZR_SYSTEM_OK;
}

int install(const char* name, const char* display_name, const char* path)
{
    if (!name || !*name || !display_name || !*display_name || !path || !*path) {
        system_say("Error: PARAM, in install_services()");
        return KZR_SYSTEM_PARAM;
    }
    if (const int status = open_manager("install_services"))
        return status;
    return create_unit(name, display_name, path);
}

// Only a unit file that this library could have written is deleted; units of
// the system's own packages stay.
int delete_unit(const std::string& unit)
{
    const std::string file = system_unit_folder() + unit;
    std::error_code error;
    const bool ours = fs::is_regular_file(fs::symlink_status(file, error));
    if (!ours || !system_systemctl({"disable", "--", unit}).ran || !fs::remove(file, error)) {
        system_say("Error: Failed to delete the unit, in uninstall_services()");
        return KZR_SYSTEM_DELETE;
    }
    system_systemctl({"daemon-reload"});
    return KZR_SYSTEM_OK;
}

int uninstall(const char* name)
{
    if (!name || !*name) {
        system_say("Error: PARAM, in uninstall_services()");
        return KZR_SYSTEM_PARAM;
    }
    if (const int status = open_manager("uninstall_services"))
        return status;
    const std::optional<std::string> unit = system_unit_of(name);
    if (!unit || !unit_exists(*unit)) {
        system_say("Error: Failed to open the unit, in uninstall_services()");
        return KZR_SYSTEM_OPEN_SERVICE;
    }
    return delete_unit(*unit);
}

// A unit that is running, reloading or on its way up is left alone.
bool running_or_starting(const std::string& active_state)
{
    return active_state == "active" || active_state == "reloading" || active_state == "activating";
}

// A masked unit is the service manager's disabled service: it cannot start
// until it is unmasked, and then it is enabled to start at boot.
bool is_masked(const std::string& enabled_state)
{
    return enabled_state == "masked" || enabled_state == "masked-runtime";
}

int start_one(std::string_view name)
{
    const std::optional<std::string> unit = system_unit_of(name);
    if (!unit || !unit_exists(*unit)) {
        system_say("Error: Failed to open the unit, in start_service()");
        return KZR_SYSTEM_OPEN_SERVICE;
    }
    const std::optional<std::string> active_state = unit_property(*unit, "ActiveState");
    if (!active_state || active_state->empty()) {
        system_say("Error: Failed to read the unit's state, in start_service()");
        return KZR_SYSTEM_QUERY_STATUS;
    }
    if (running_or_starting(*active_state))
        return KZR_SYSTEM_OK;
    // is-enabled answers with a failing exit status for every state but enabled.
    const std::string enabled_state = system_systemctl({"is-enabled", "--", *unit}).output;
    if (enabled_state.empty()) {
        system_say("Error: Failed to read how the unit starts, in start_service()");
        return KZR_SYSTEM_QUERY_CONFIG;
    }
    if (is_masked(enabled_state)
        && !(system_systemctl({"unmask", "--", *unit}).ran && system_systemctl({"enable", "--", *unit}).ran)) {
        system_say("Error: Failed to change how the unit starts, in start_service()");
        return KZR_SYSTEM_CHANGE_CONFIG;
    }
    if (!system_systemctl({"start", "--", *unit}).ran) {
        system_say("Error: Failed to start the unit, in start_service()");
        return KZR_SYSTEM_START;
    }
    return KZR_SYSTEM_OK;
}

int start_all(const char (*names)[KZR_SYSTEM_SERVICE_NAME_SIZE], int count)
{
    if (!names || count <= 0) {
        system_say("Error: Failed to start, in start_service(): no list");
        return KZR_SYSTEM_START;
    }
    if (const int status = open_manager("start_service"))
        return status;
    int result = KZR_SYSTEM_OK;
    for (int index = 0; index < count; ++index) {
        const std::string_view name(names[index], strnlen(names[index], KZR_SYSTEM_SERVICE_NAME_SIZE));
        if (name.empty()) {
            system_say("The service's name is empty");
            continue;
        }
        result = start_one(name);
    }
    return result;
}

}  // namespace

extern "C" int install_services(const char* name, const char* display_name, const char* path)
{
    return system_guard("install_services", [&] { return install(name, display_name, path); });
}

extern "C" int uninstall_services(const char* name)
{
    return system_guard("uninstall_services", [&] { return uninstall(name); });
}

extern "C" int start_service(const char (*names)[KZR_SYSTEM_SERVICE_NAME_SIZE], int count)
{
    return system_guard("start_service", [&] { return start_all(names, count); });
}
