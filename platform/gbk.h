// Conversion between the program's UTF-8 texts and GBK (code page 936), the
// 8-bit encoding of the service's texts, library boundaries and the game data.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// nullopt when `utf8` is not valid UTF-8 or holds a character GBK lacks.
std::optional<std::string> utf8_to_gbk(std::string_view utf8);

// nullopt when `gbk` is not a valid GBK byte sequence.
std::optional<std::string> gbk_to_utf8(std::string_view gbk);

// A GBK text as it should reach `stream`: a terminal shows it in its own
// encoding (UTF-8 unless its locale names a GB encoding); a file or pipe gets
// the GBK bytes unchanged. Bytes that do not convert stay as they are.
std::string gbk_for_stream(std::FILE* stream, std::string_view gbk);

}  // namespace platform
