// A stop request ends the application's loop, whether it comes while the loop
// runs (in a dialog's loop or not), before it runs, or before the handler
// exists at all.
#include "ui/quit_on_signal.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>

namespace {

// Runs a loop, or the application's loop, that would end by itself after
// `ms`, with `inside` called from it; true when something else ended it first.
bool ended_early(bool application, int ms, const std::function<void()>& inside = {})
{
    QEventLoop loop;
    bool timed_out = false;
    QTimer fallback;
    fallback.setSingleShot(true);
    QObject::connect(&fallback, &QTimer::timeout, [&] {
        timed_out = true;
        application ? QCoreApplication::quit() : loop.quit();
    });
    fallback.start(ms);
    if (inside)
        QTimer::singleShot(0, &fallback, inside);
    application ? QCoreApplication::exec() : loop.exec();
    return !timed_out;
}

TEST(QuitOnSignal, EndsTheApplicationLoopHoweverTheRequestComes)
{
    struct Case {
        const char* name;
        // Makes the handler and sends the signal, or has the loop send it.
        std::function<std::unique_ptr<QuitOnSignal>()> before_loop;
        std::function<void()> inside_loop;
    };
    const Case cases[] = {
        {"SIGTERM while the loop runs", [] { return std::make_unique<QuitOnSignal>(); }, [] { raise(SIGTERM); }},
        {"SIGINT in a dialog's loop: that loop ends too",
         [] { return std::make_unique<QuitOnSignal>(); },
         [] {
             raise(SIGINT);
             EXPECT_TRUE(ended_early(false, 5000)) << "the dialog's loop";
         }},
        {"SIGTERM taken in by a loop that ran before the application's",
         [] {
             auto handler = std::make_unique<QuitOnSignal>();
             raise(SIGTERM);
             ended_early(false, 300);
             return handler;
         },
         {}},
        {"SIGTERM held back before the handler exists",
         [] {
             QuitOnSignal::hold_signals();
             raise(SIGTERM);
             return std::make_unique<QuitOnSignal>();
         },
         {}},
        {"SIGINT after a second handler came and went",
         [] {
             auto handler = std::make_unique<QuitOnSignal>();
             {
                 QuitOnSignal nested;
             }
             return handler;
         },
         [] { raise(SIGINT); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto handler = c.before_loop();
        EXPECT_TRUE(ended_early(true, 5000, c.inside_loop)) << "the application's loop";
    }
    QuitOnSignal idle;
    EXPECT_FALSE(ended_early(true, 300)) << "no request, no end";
}

}  // namespace
