// Autostart as an XDG autostart entry, the desktop's counterpart of a value
// under the user's Run key: the value's name is the entry's file name and its
// data the program the entry starts.
#include "system_internal.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

constexpr const char* kEntryFile = "quillon.desktop";
constexpr const char* kEntryName = "quillon";

// One argument of an Exec line: quoted, with the characters the quoting
// reserves escaped, '%' doubled so no field code is read into it, and every
// backslash doubled once more because the whole line is a string value.
std::string exec_argument(const std::string& text)
{
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    std::string escaped;
    for (char c : quoted) {
        if (c == '\\')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// The Exec line of `program`, or nullopt when no line can start it. Loaders
// look the program up before they expand field codes, so a path holding '%'
// (written "%%") would be looked for under the wrong name: env starts it
// instead. env takes an argument holding '=' for a variable, so such a path
// cannot go through it.
std::optional<std::string> exec_line(const std::string& program)
{
    if (program.find('%') == std::string::npos)
        return exec_argument(program);
    if (program.find('=') != std::string::npos)
        return std::nullopt;
    return "env -- " + exec_argument(program);
}

std::string desktop_entry(const std::string& exec)
{
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name="
        + std::string(kEntryName) + "\n"
                                    "Exec="
        + exec + "\n"
                 "X-GNOME-Autostart-enabled=true\n";
}

bool entry_exists(const std::string& entry)
{
    std::error_code error;
    return fs::symlink_status(entry, error).type() != fs::file_type::not_found && !error;
}

bool make_folder(const std::string& folder)
{
    std::error_code error;
    fs::create_directories(folder, error);
    return !error && fs::is_directory(folder, error);
}

// Written beside the entry and renamed over it, so a failed write leaves no
// half entry behind.
bool write_entry(const std::string& entry, const std::string& content)
{
    const std::string temporary = entry + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << content;
        out.flush();
        if (!out) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
            return false;
        }
    }
    std::error_code error;
    fs::rename(temporary, entry, error);
    if (error)
        fs::remove(temporary, error);
    return !error;
}

int write_auto_start(const char* path, int length)
{
    if (!path || length <= 0) {
        system_say("Error: PARAM, in auto_start()");
        return KZR_SYSTEM_PARAM;
    }
    const std::optional<std::string> folder = system_autostart_folder();
    if (!folder || !make_folder(*folder)) {
        system_say("Error: Failed to open the autostart folder, in auto_start()");
        return KZR_SYSTEM_REGISTRY_OPEN;
    }
    const std::string entry = *folder + kEntryFile;
    if (entry_exists(entry)) {
        system_say("SUCCESS: the key exits!");
        return KZR_SYSTEM_OK;
    }
    // The data ends at its first zero byte, as a text value's does.
    std::string_view data(path, static_cast<size_t>(length));
    data = data.substr(0, data.find('\0'));
    const std::optional<std::string> program = system_text_from_caller(data);
    const std::optional<std::string> exec = program && !program->empty() ? exec_line(*program) : std::nullopt;
    if (!exec || !write_entry(entry, desktop_entry(*exec))) {
        system_say("Error: Failed to write the autostart entry, in auto_start()");
        return KZR_SYSTEM_REGISTRY_WRITE;
    }
    return KZR_SYSTEM_OK;
}

int remove_auto_start()
{
    const std::optional<std::string> folder = system_autostart_folder();
    if (!folder) {
        system_say("Error: Failed to open the autostart folder, in delete_auto_start()");
        return KZR_SYSTEM_REGISTRY_OPEN;
    }
    const std::string entry = *folder + kEntryFile;
    if (!entry_exists(entry))
        return KZR_SYSTEM_OK;
    if (unlink(entry.c_str()) != 0) {
        const int failure = errno;
        system_say("Error: Failed to delete the autostart entry, in delete_auto_start()");
        return failure;
    }
    return KZR_SYSTEM_OK;
}

}  // namespace

extern "C" int auto_start(const char* path, int length)
{
    return system_guard("auto_start", [&] { return write_auto_start(path, length); });
}

extern "C" int delete_auto_start(void)
{
    return system_guard("delete_auto_start", [] { return remove_auto_start(); });
}

// Its answer is a yes or no, not a status code: a failure answers no.
extern "C" int check_auto_start_status(void)
{
    try {
        const std::optional<std::string> folder = system_autostart_folder();
        return folder && entry_exists(*folder + kEntryFile) ? 1 : 0;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}
