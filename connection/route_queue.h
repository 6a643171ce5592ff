// The one thread on which the program's routes change. The start-up (the
// undo of a crashed run, the DNS host routes and the raised default-route
// metrics), the dial worker, the dial library's threads, the window and the
// end of the program all ask for route changes; they are applied here one at
// a time, in the order asked, so the route table and the route journal have
// a single writer.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class RouteQueue {
public:
    RouteQueue();
    // Applies what was asked for, then ends the thread.
    ~RouteQueue();
    RouteQueue(const RouteQueue&) = delete;
    RouteQueue& operator=(const RouteQueue&) = delete;

    // Applies `change` after everything asked before it and returns once it is done.
    void run(std::function<void()> change);
    // Asks for `change` and returns at once.
    void post(std::function<void()> change);

private:
    uint64_t ask(std::function<void()> change);
    void applyInTurn();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_asked;
    uint64_t m_askedCount = 0;
    uint64_t m_doneCount = 0;
    bool m_ending = false;
    std::thread m_thread;
};

// The program's route thread: the one every route change goes through.
RouteQueue& program_route_queue();
