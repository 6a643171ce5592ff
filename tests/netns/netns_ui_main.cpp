// The main of the suites that drive windows: Qt's offscreen platform, inside a
// private network namespace as for every network suite (the start-up that the
// window suites run also pins routes and raises default-route metrics).
#include "support/netns.h"

#include <QApplication>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv)
{
    std::string error;
    if (!enter_private_network_namespace(error)) {
        std::fprintf(stderr, "cannot make a private network namespace: %s\n", error.c_str());
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    const int result = RUN_ALL_TESTS();
    // The pool's threads hold the TLS library's per-thread state; they end
    // before that library's own clean-up at exit, or both would free it.
    QThreadPool::globalInstance()->waitForDone();
    return result;
}
