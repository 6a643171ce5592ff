// Window tests write the window's picture when QUILLON_SCREENSHOT_DIR names a
// folder (scripts/screenshots sets it).
#pragma once

#include <QDir>
#include <QWidget>

#include <gtest/gtest.h>

inline void save_screenshot(QWidget& window, const QString& name)
{
    const QString folder = qEnvironmentVariable("QUILLON_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    EXPECT_TRUE(window.grab().save(folder + "/" + name));
}
