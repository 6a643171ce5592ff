// Reports the learned game server addresses of the database's cache to the
// service ("UploadGame") and, once the service accepted them, removes the
// rows that were sent.
#pragma once

#include "games/game_records.h"

#include <string>
#include <vector>

struct Tproto_http;

inline constexpr const char* kGameResource = "game_data/server";
// The error code when no list was given: nothing is sent.
inline constexpr int kNoUploadList = 201;

// The request's data: a JSON array of {"ip": text, "gameid": integer}, in list order.
std::string game_upload_data(const std::vector<Tgame_route>& entries);

// Sends one request with every entry; true when the reply's "err" is 1.
// `code` gets the reply's "err" (0 before a reply, kNoUploadList without a
// list). When no reply could be read, `error` says why.
bool proto_game_upload_gameroute(Tproto_http& object, const std::vector<Tgame_route>* entries, int& code,
                                 std::string& error);

// Reads the cache, uploads it whole and removes exactly the rows sent. False
// when there was nothing to send or the upload failed; the cache then stays.
bool upload_gameroutecache(Tproto_http& object, int& code, std::string& error);
