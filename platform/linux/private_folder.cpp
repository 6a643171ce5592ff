#include "platform/private_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <signal.h>
#include <string_view>

namespace platform {
namespace {

// The maker's process id in a folder name PREFIX<pid>-XXXXXX; 0 when the name
// is not of that shape.
long maker_of(const std::string& name, std::string_view prefix)
{
    if (!name.starts_with(prefix))
        return 0;
    const std::string rest = name.substr(prefix.size());
    char* end = nullptr;
    const long pid = std::strtol(rest.c_str(), &end, 10);
    const size_t digits = static_cast<size_t>(end - rest.c_str());
    if (pid <= 0 || digits == 0 || rest[0] == '+' || rest[0] == '-' || *end != '-' || rest.size() != digits + 7)
        return 0;
    return pid;
}

bool runs(long pid)
{
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// One pass over `parent` for the folders of every prefix.
void remove_stale(std::initializer_list<std::string_view> prefixes, const std::string& parent)
{
    namespace fs = std::filesystem;
    std::error_code error;
    for (fs::directory_iterator it(parent, error), end; !error && it != end; it.increment(error)) {
        const std::string path = it->path().string();
        const std::string name = it->path().filename().string();
        long maker = 0;
        for (const std::string_view prefix : prefixes)
            if (maker == 0)
                maker = maker_of(name, prefix);
        struct stat status {};
        // Only a real folder of this user, never one a link points to.
        if (maker == 0 || lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != geteuid() || runs(maker))
            continue;
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
}

}  // namespace

std::optional<std::string> make_private_folder(const std::string& prefix)
{
    std::string path = "/tmp/" + prefix + std::to_string(getpid()) + "-XXXXXX";
    if (!mkdtemp(path.data()))
        return std::nullopt;
    return path;
}

void remove_stale_private_folders(const std::string& prefix, const std::string& parent)
{
    remove_stale({prefix}, parent);
}

void remove_stale_private_folders()
{
    remove_stale({kL2tpFolderPrefix, kOpenvpnFolderPrefix}, "/tmp");
}

}  // namespace platform
