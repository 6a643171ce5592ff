#include "games/ul_game_thread.h"

#include "core/kzr_log.h"
#include "games/game_upload.h"
#include "service/proto_http.h"

#include <exception>
#include <mutex>

namespace {

constexpr const char* kLabel = "kzr_thread";

std::mutex g_starting;  // guards the two flags
bool g_running = false;
bool g_again = false;

// The thread's work: a pass, and one more when a start was asked for while
// it ran, so what was learned after its read of the cache goes too.
void run_asked_passes()
{
    for (;;) {
        run_ul_game_pass();
        std::lock_guard lock(g_starting);
        if (!g_again) {
            g_running = false;
            return;
        }
        g_again = false;
    }
}

}  // namespace

void run_ul_game_pass()
{
    Tproto_http* clone = proto_http_clone(g_proto_http_obj_login);
    if (!clone) {
        log(kLabel, "TULGameThread.proto_http_clone = false");
        return;
    }
    try {
        int code = 0;
        std::string error;
        const bool uploaded = upload_gameroutecache(*clone, code, error);
        if (!error.empty())
            log(kLabel, "TULGameThread err = " + error);
        else
            log(kLabel, std::string("upload gameroutecache = ") + (uploaded ? "True" : "False"));
    } catch (const std::exception& failure) {
        log(kLabel, std::string("TULGameThread err = ") + failure.what());
    }
    proto_http_free(clone);
}

TULGameThread& ul_game_thread()
{
    static TULGameThread thread(run_asked_passes);
    return thread;
}

void start_ul_game_pass()
{
    std::lock_guard lock(g_starting);
    if (g_running) {
        g_again = true;
        return;
    }
    g_running = true;
    // The last pass has ended: its thread is joined at once.
    ul_game_thread().wait();
    ul_game_thread().start();
}
