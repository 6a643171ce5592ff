// The tables of game.db. The program reads every value as text; the column
// types here only describe what the build stores.
#pragma once

inline constexpr const char* kGameDbSchema = R"sql(
create table kzr_c_game (
    id integer primary key,
    name text not null,
    alias text not null,
    classid text not null,
    utime real not null,
    type text not null
);
create table kzr_c_gameroute (
    id integer primary key,
    ip text not null,
    count integer not null,
    utime real not null,
    gameid integer not null references kzr_c_game (id)
);
create index kzr_c_gameroute_gameid on kzr_c_gameroute (gameid);
create table kzr_c_gameipcache (
    ip text not null,
    gameid integer not null
);
)sql";
