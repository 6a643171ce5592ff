// The background thread that reports the game-address cache once, on its
// own copy of the shared request object, so a slow server never holds up a
// window. It is created idle at start-up; the program does not start it.
#pragma once

#include <thread>

class TULGameThread {
public:
    ~TULGameThread();
    // Starts the pass; does nothing while one has been started and not waited for.
    void start();
    // Waits for a started pass to end.
    void wait();

    // One pass on the calling thread: clone, upload, log, free.
    static void run_pass();

private:
    std::thread m_thread;
};

TULGameThread& ul_game_thread();
