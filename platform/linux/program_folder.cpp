#include "platform/program_folder.h"

#include <unistd.h>

#include <climits>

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

}  // namespace platform
