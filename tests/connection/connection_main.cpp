// The connection suites post events to a window object, so they need a Qt
// application object on the main thread. Figures are formatted as on a
// Chinese desktop, whatever the machine's own locale.
#include <QCoreApplication>
#include <QLocale>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication application(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    return RUN_ALL_TESTS();
}
