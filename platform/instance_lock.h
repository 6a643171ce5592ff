// A named lock that marks a running instance. Any number of processes may hold
// it at once, like handles to a named mutex; the kernel drops a process's hold
// when the process ends, however it ends.
#pragma once

#include <string>

namespace platform {

class InstanceLock {
public:
    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // True when another process (or another InstanceLock) holds `name`.
    static bool is_held(const std::string& name);

    // Holds `name` until release() or destruction.
    bool acquire(const std::string& name);
    void release();

private:
    int m_fd = -1;
};

}  // namespace platform
