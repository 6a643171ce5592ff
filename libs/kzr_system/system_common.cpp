/*
 * Holds the helpers that the library's exports share: a diagnostic printer, the check and
 * conversion of caller text, the per-user autostart folder, the kernel release parser, the
 * systemctl runner and the unit name and unit folder rules. Each folder helper returns a path
 * ending in '/', so callers append a file name directly. The systemctl answer has its trailing
 * line breaks removed, so callers compare it with plain words such as "active".
 */
#include "system_internal.h"

#include "platform/gbk.h"
#include "platform/ini_file.h"
#include "platform/process.h"
#include "platform/program_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace {

// systemctl waits for a start to finish; a unit that takes longer counts as failed.
constexpr int kSystemctlTimeoutMs = 30000;
// Longest service name system_unit_of accepts, checked on the name as the caller gives it.
constexpr size_t kMaxUnitName = 255;
constexpr std::string_view kServiceSuffix = ".service";

// Only an absolute value counts. An unset, empty or relative variable gives nullopt so the caller
// falls back. This also means the string is never empty before back() is read; HOME=/home/a gives
// "/home/a/".
std::optional<std::string> absolute_folder_from_environment(const char* name)
{
    const char* value = std::getenv(name);
    if (!value || value[0] != '/')
        return std::nullopt;
    std::string folder(value);
    if (folder.back() != '/')
        folder += '/';
    return folder;
}

std::optional<std::string> home_folder()
{
    if (auto home = absolute_folder_from_environment("HOME"))
        return home;
    // Used when HOME is unset or relative: the password database entry of the real user id, again
    // only if absolute.
    const passwd* user = getpwuid(getuid());
    if (!user || !user->pw_dir || user->pw_dir[0] != '/')
        return std::nullopt;
    std::string folder(user->pw_dir);
    if (folder.back() != '/')
        folder += '/';
    return folder;
}

// Every character of a service name must be one of these, or system_unit_of refuses it.
bool is_unit_name_character(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.'
        || c == ':' || c == '@' || c == '-' || c == '\\';
}

}  // namespace

void system_say(std::string_view line)
{
    // The precision argument prints exactly the view's bytes, so the view need not end in a zero
    // byte.
    std::printf("%.*s\n", static_cast<int>(line.size()), line.data());
    std::fflush(stdout);
}

std::optional<std::string> system_text_from_caller(std::string_view gbk)
{
    // A byte below 0x20 or DEL refuses the whole text before decoding. Bytes from 0x80 up pass on
    // to the GBK decoder, which judges them.
    if (std::any_of(gbk.begin(), gbk.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
        return std::nullopt;
    return platform::gbk_to_utf8(gbk);
}

std::optional<std::string> system_autostart_folder()
{
    // XDG_CONFIG_HOME wins when it is absolute; otherwise the home folder's .config is used.
    if (auto config = absolute_folder_from_environment("XDG_CONFIG_HOME"))
        return *config + "autostart/";
    if (auto home = home_folder())
        return *home + ".config/autostart/";
    return std::nullopt;
}

int system_version_from_release(std::string_view release)
{
    // "6.1.0-18-amd64" reads major 6, finds '.', reads minor 1 and gives 601. "6" or "6." gives 0.
    // Anything after the minor number is ignored.
    constexpr unsigned kMaxPart = 999;
    unsigned major = 0;
    unsigned minor = 0;
    const char* const end = release.data() + release.size();
    const auto [after_major, major_error] = std::from_chars(release.data(), end, major);
    if (major_error != std::errc() || after_major == end || *after_major != '.')
        return 0;
    const auto [after_minor, minor_error] = std::from_chars(after_major + 1, end, minor);
    if (minor_error != std::errc() || major > kMaxPart || minor > kMaxPart)
        return 0;
    return static_cast<int>(major * 100 + minor);
}

SystemctlAnswer system_systemctl(const std::vector<std::string>& arguments)
{
    const platform::ProgramRun run = platform::run_program("systemctl", arguments, kSystemctlTimeoutMs);
    SystemctlAnswer answer;
    // A timeout, a failure to start or a nonzero exit all give ran false, and the output is kept
    // in every case.
    answer.ran = run.outcome == platform::ProgramRun::Outcome::finished && run.exit_code == 0;
    answer.output = run.output;
    while (!answer.output.empty() && (answer.output.back() == '\n' || answer.output.back() == '\r'))
        answer.output.pop_back();
    return answer;
}

std::optional<std::string> system_unit_of(std::string_view service_name)
{
    // A leading '-' would be read by systemctl as an option.
    if (service_name.empty() || service_name.front() == '-' || service_name.front() == '.'
        || service_name.size() > kMaxUnitName
        || !std::all_of(service_name.begin(), service_name.end(), is_unit_name_character))
        return std::nullopt;
    std::string unit(service_name);
    // "ssh" becomes "ssh.service"; "ssh.service" stays as it is.
    if (!unit.ends_with(kServiceSuffix))
        unit += ".service";
    return unit;
}

std::string system_unit_folder()
{
    // Read from settings.ini in the program folder (section services, key units). An empty value
    // falls back to the same default.
    std::string folder =
        platform::IniFile(platform::program_path("settings.ini")).read_string("services", "units", "/etc/systemd/system");
    if (folder.empty())
        folder = "/etc/systemd/system";
    // A relative folder is taken as relative to the program folder.
    if (folder.front() != '/')
        folder = platform::program_path(folder);
    if (folder.back() != '/')
        folder += '/';
    return folder;
}
