// Polling helpers for tests that watch other processes.
#pragma once

#include "platform/process.h"

#include <chrono>
#include <string>
#include <thread>

// Polls `condition` every 10 ms for up to `seconds`; returns its last value.
template <class Condition>
bool wait_until(Condition condition, int seconds = 5)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// True while `pid` runs `executable` (and not yet, or no longer, something else).
inline bool runs_as(int pid, const std::string& executable)
{
    for (const auto& process : platform::list_processes())
        if (process.pid == pid && process.executable == executable)
            return true;
    return false;
}
