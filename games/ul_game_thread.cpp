/*
 * Runs one upload of the game-route cache on a private clone of the login request object, logs
 * what came of it and frees the clone. One lazily built thread object runs that pass each time
 * start_ul_game_pass asks for it.
 */
#include "games/ul_game_thread.h"

#include "core/kzr_log.h"
#include "games/game_upload.h"
#include "service/proto_http.h"

#include <exception>

namespace {

constexpr const char* kLabel = "kzr_thread";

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
    // The clone is freed whether the upload returned or threw a std::exception, which was caught
    // above.
    proto_http_free(clone);
}

TULGameThread& ul_game_thread()
{
    static TULGameThread thread(run_ul_game_pass);
    return thread;
}

void start_ul_game_pass()
{
    ul_game_thread().follow();
}
