// quillon-web: the page helper of the client's browser panel. The client
// starts it with a channel on descriptor 3 (web_message.h) and hosts its
// window; the web engine lives only in this process and those it starts, so
// the client itself carries none of it, and it ends when the client hides its
// window. It takes no argument: what it shows comes over the channel, where
// the forum login's password stays off every command line.
#include "outside/quillon_web/web_host.h"

#include <QApplication>

#include <cstdio>

#include <fcntl.h>

namespace {

// The engine reads its flags when its first profile is made. The two pages
// come from the same service: one renderer serves both. The panel shows a
// small page: drawn in software, the helper loads no GL driver stack (some
// 30 MB), and its window never turns into a GL window, which the X server
// would make anew outside the panel's. Without its sandbox
// (as root, in the tests and the demo) the engine's zygote isolates nothing
// and would outlive every page, so the engine's processes start on their own
// and all of them end with this one.
void set_engine_flags()
{
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    QByteArrayList wanted = {"--process-per-site", "--disable-gpu"};
    if (qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        wanted << "--no-zygote";
    for (const QByteArray& flag : wanted) {
        if (!flags.split(' ').contains(flag))
            flags += ' ' + flag;
    }
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
}

}  // namespace

int main(int, char** argv)
{
    // The channel is this process's alone: the engine's processes never get it.
    fcntl(web_message::kChannelDescriptor, F_SETFD, FD_CLOEXEC);
    set_engine_flags();
    if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    int qt_argc = 1;
    char* qt_argv[] = {argv[0], nullptr};
    QApplication application(qt_argc, qt_argv);
    application.setQuitOnLastWindowClosed(false);
    WebHost host(web_message::kChannelDescriptor);
    if (!host.connected()) {
        std::fprintf(stderr, "quillon-web: no channel on descriptor %d; the client starts this program\n", web_message::kChannelDescriptor);
        return 2;
    }
    return application.exec();
}
