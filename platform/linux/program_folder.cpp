#include "platform/program_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace platform {
namespace {

struct ExecutableLocation {
    std::string folder;
    std::string file_name;
};

ExecutableLocation read_executable_location()
{
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return {"./", ""};
    const std::string full(path, static_cast<size_t>(length));
    const size_t slash = full.rfind('/');
    return {full.substr(0, slash + 1), full.substr(slash + 1)};
}

ExecutableLocation& location()
{
    static ExecutableLocation value = read_executable_location();
    return value;
}

constexpr const char* kUserFolderName = "quillon";

// The base folder of `kind` as the XDG base-directory rules give it: the
// variable when it holds an absolute path, else its default below $HOME.
std::string xdg_base(UserFileKind kind)
{
    struct Base {
        const char* variable;
        const char* fallback;
    };
    static constexpr Base kBases[] = {
        {"XDG_CONFIG_HOME", ".config"},
        {"XDG_CACHE_HOME", ".cache"},
        {"XDG_STATE_HOME", ".local/state"},
        {"XDG_DATA_HOME", ".local/share"},
    };
    const Base& base = kBases[static_cast<int>(kind)];
    const char* value = std::getenv(base.variable);
    if (value && value[0] == '/')
        return value;
    const char* home = std::getenv("HOME");
    return std::string(home && home[0] == '/' ? home : "/tmp") + "/" + base.fallback;
}

// mkdir -p of the folders that hold `path`: those up to the base folder as
// the XDG rules make them, the program's own private to the user.
void make_folders_for(const std::string& path, size_t own_from)
{
    struct stat folder {};
    if (stat(path.substr(0, path.rfind('/')).c_str(), &folder) == 0)
        return;  // made already: the usual case, once a run has begun
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), slash < own_from ? 0755 : 0700);
}

}  // namespace

const std::string& program_folder()
{
    return location().folder;
}

const std::string& program_file_name()
{
    return location().file_name;
}

void set_program_folder(std::string folder)
{
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    location().folder = std::move(folder);
}

std::string program_path(const std::string& name)
{
    return program_folder() + name;
}

bool program_folder_is_writable()
{
    return access(program_folder().c_str(), W_OK) == 0;
}

std::string user_file_path(UserFileKind kind, const std::string& name)
{
    if (program_folder_is_writable())
        return program_path(name);
    const std::string base = xdg_base(kind);
    const std::string path = base + "/" + kUserFolderName + "/" + name;
    make_folders_for(path, base.size() + 1);
    return path;
}

}  // namespace platform
