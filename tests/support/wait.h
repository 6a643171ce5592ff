// Polling helpers for tests that watch other processes.
#pragma once

#include "platform/process.h"

#include <chrono>
#include <fstream>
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

// True while `pid` runs: not ended, and not merely waiting to be reaped.
inline bool process_running(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const size_t name_end = text.rfind(')');
    return name_end != std::string::npos && name_end + 2 < text.size() && text[name_end + 2] != 'Z';
}
