// Rows of the game database, as the program keeps them: one record per row,
// texts in UTF-8, cut to their field's length (counted in GBK bytes, the
// encoding the database holds) without splitting a character.
#pragma once

#include <cstdint>
#include <string>

inline constexpr size_t kGameNameLength = 64;
inline constexpr size_t kGameAliasLength = 64;
inline constexpr size_t kGameClassIdLength = 32;
inline constexpr size_t kGameRouteIpLength = 16;

// A game of kzr_c_game. The row's type tags are matched by the query and not kept.
struct Tgame {
    int32_t id = 0;
    std::string name;
    std::string alias;
    double utime = 0;
    std::string classid;
};

// A server address of kzr_c_gameroute, or a learned address of
// kzr_c_gameipcache (which fills only `ip` and `gameid`).
struct Tgame_route {
    int32_t id = 0;
    std::string ip;
    int32_t count = 0;
    double utime = 0;
    int32_t gameid = 0;
    // The cache row an entry was read from, which deletes exactly that row
    // even when its address was cut to fit `ip`.
    int64_t cache_row = 0;
};
