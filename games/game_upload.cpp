/*
 * Turns the cache's learned addresses into an "UploadGame" request and sends it.
 * upload_gameroutecache reads the rows through g_db_query_gamecache, sends them all in one
 * request, and deletes them only after the reply's err is 1.
 */
#include "games/game_upload.h"

#include "core/kzr_log.h"
#include "games/game_database.h"
#include "service/form_text.h"
#include "service/proto_http.h"
#include "service/service_reply.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

constexpr const char* kLabel = "kzr_game";

}  // namespace

std::string game_upload_data(const std::vector<Tgame_route>& entries)
{
    QJsonArray array;
    for (const Tgame_route& entry : entries)
        array.append(QJsonObject{{"ip", QString::fromStdString(entry.ip)}, {"gameid", entry.gameid}});
    return QJsonDocument(array).toJson(QJsonDocument::Compact).toStdString();
}

bool proto_game_upload_gameroute(Tproto_http& object, const std::vector<Tgame_route>* entries, int& code,
                                 std::string& error)
{
    code = 0;
    if (!entries) {
        code = kNoUploadList;
        return false;
    }
    // The JSON is carried in a GBK form; nullopt means some address has no GBK form, and nothing
    // is sent.
    const auto form = raw_form_text("UploadGame", "data", game_upload_data(*entries));
    if (!form) {
        error = "an address has no GBK form";
        return false;
    }
    std::string reply_text;
    // Without an HTTP client this returns false with `error` left empty and `code` still 0.
    if (!object.http || !http_post(*object.http, service_url(object, kGameResource), *form, reply_text, error))
        return false;
    const auto reply = ServiceReply::parse(reply_text);
    if (!reply) {
        error = "the reply is not a JSON object";
        return false;
    }
    code = reply->err();
    // Only err 1 counts as accepted; any other value stays in `code` for the caller.
    return code == 1;
}

bool upload_gameroutecache(Tproto_http& object, int& code, std::string& error)
{
    if (!g_db_query_gamecache)
        return false;
    std::vector<Tgame_route> entries;
    if (!db_game_select_gameroutecache(*g_db_query_gamecache, entries)) {
        log(kLabel, "db_game_select_gameroutecache() = false");
        return false;
    }
    // An empty cache sends nothing and leaves `code` untouched.
    if (entries.empty())
        return false;
    if (!proto_game_upload_gameroute(object, &entries, code, error)) {
        if (error.empty())
            log(kLabel, "proto_game_upload_gameroute = false");
        return false;
    }
    // Deletes only the entries read, each by its cache row, so rows added while the request ran
    // stay for the next upload.
    db_game_delete_gameipcache(*g_db_query_gamecache, entries);
    return true;
}
