/*
 * Replaces a file whole: data goes to a temporary beside it, is flushed, then renamed over the
 * target. write_all loops over partial writes, retrying those interrupted by signals.
 */
#include "platform/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {

bool write_all(int fd, const void* data, size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes counts as failure so the loop cannot spin forever.
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

ReplaceResult replace_file(const std::string& path, std::string_view data, std::optional<unsigned> mode)
{
    std::string temporary = path + ".XXXXXX";
    // The temporary sits in the target's folder so the rename stays on one file system; mkostemp
    // creates it with mode 0600.
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return ReplaceResult::not_created;
    struct stat existing {};
    // A given mode wins; otherwise the old file's permission bits are copied, or 0600 stays when
    // there is none.
    if (mode)
        fchmod(fd, *mode);
    else if (stat(path.c_str(), &existing) == 0)
        fchmod(fd, existing.st_mode & 07777);
    // Flushed before the rename, so a crash leaves the old file or the whole new one.
    const bool written = write_all(fd, data.data(), data.size()) && fsync(fd) == 0;
    if (close(fd) == 0 && written && rename(temporary.c_str(), path.c_str()) == 0)
        return ReplaceResult::done;
    // On any failure the temporary is removed and the old file is left untouched.
    unlink(temporary.c_str());
    return ReplaceResult::not_written;
}

}  // namespace platform
