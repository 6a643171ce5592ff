// Window tests run on Qt's offscreen platform with one application object,
// inside a private network namespace: the start-up they run pins routes and
// raises the default-route metrics.
#include "support/netns.h"

#include <QApplication>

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
    return RUN_ALL_TESTS();
}
