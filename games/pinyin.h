// Pinyin initials of Chinese game names, so a game can be found by typing
// "mssj" for 魔兽世界. Works on GBK text, two bytes at a time: the level-1
// characters of GB2312 are ordered by pinyin, so a range of codes gives one
// initial letter.
#pragma once

#include <string>
#include <string_view>

// The letter ('A'..'Z') of one pair of GBK bytes, or '\0' when the pair lies
// outside every range (ASCII, level-2 characters, symbols). A pair of one
// byte is completed with a zero byte.
char get_pinyin_initial(std::string_view pair);

// One character per pair of bytes, walking from the start (a final odd byte
// is paired with zero). With `upper` the letter is appended as it is;
// without, its code plus 32 (lower case, and a blank for '\0').
std::string get_pinyin_initials(std::string_view gbk, bool upper);

// The upper-case initials of a UTF-8 name; empty when the name has no GBK form.
std::string pinyin_initials_of(std::string_view utf8_name);
