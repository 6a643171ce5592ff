// A program a test starts and owns: its standard output and error go to a file
// of its own, it never outlives the suite, and it is ended (SIGTERM, then
// SIGKILL) when the test is done with it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class ChildProcess {
public:
    // Starts `program` with `arguments` (argv[1..]); `prepare`, when given,
    // runs in the child just before the program replaces it (for example to
    // enter a namespace) and may only make system calls.
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const std::function<bool()>& prepare = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return m_pid > 0; }
    int pid() const { return m_pid; }
    // It has not ended.
    bool running();

    // Waits up to `seconds` for `ready` to hold; false as soon as the child ends.
    bool wait_until_ready(const std::function<bool()>& ready, int seconds);
    // Waits up to `seconds` until it runs `program` itself (no longer as the
    // suite's fork), as /proc/<pid>/exe shows it, links resolved.
    bool wait_until_running_as(const std::string& program, int seconds);
    // Waits up to `seconds` for what it wrote to hold `text`.
    bool wait_for_output(std::string_view text, int seconds);
    // What it wrote to its standard output and error so far.
    std::string output() const;

    // Sends `signal` (none for 0) and waits up to `seconds` for the end: the
    // exit code, 128 + the signal's number when a signal ended it, or -1 when
    // it still runs.
    int wait_for_exit(int seconds, int signal = 0);
    // SIGTERM, then SIGKILL when it has not ended within `grace` seconds.
    void stop(int grace = 5);

private:
    bool reap(bool wait);

    int m_pid = -1;
    int m_exit_code = -1;
    bool m_ended = false;
    std::string m_output_path;
};
