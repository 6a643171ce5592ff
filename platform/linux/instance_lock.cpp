#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// The runtime folder of the user when there is one, so another user cannot
// block the lock by creating the file first.
std::string lock_path(const std::string& name)
{
    const std::string runtime = "/run/user/" + std::to_string(getuid());
    struct stat folder {};
    const bool own_runtime = stat(runtime.c_str(), &folder) == 0 && S_ISDIR(folder.st_mode) && folder.st_uid == getuid();
    const std::string base = own_runtime ? runtime : "/tmp";
    return base + "/." + name + "-" + std::to_string(getuid()) + ".lock";
}

int open_lock_file(const std::string& name)
{
    return open(lock_path(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

}  // namespace

InstanceLock::~InstanceLock()
{
    release();
}

bool InstanceLock::is_held(const std::string& name)
{
    const int fd = open_lock_file(name);
    if (fd < 0)
        return false;
    // Holders keep a shared lock, so an exclusive one is refused while any exists.
    const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
    close(fd);
    return held;
}

bool InstanceLock::acquire(const std::string& name)
{
    release();
    m_fd = open_lock_file(name);
    if (m_fd < 0)
        return false;
    if (flock(m_fd, LOCK_SH) != 0) {
        release();
        return false;
    }
    return true;
}

void InstanceLock::release()
{
    if (m_fd < 0)
        return;
    close(m_fd);
    m_fd = -1;
}

}  // namespace platform
