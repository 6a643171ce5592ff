// Texts of the game database: GBK bytes, cut to a field's length.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The first `field_length` bytes of `gbk`, or fewer so that no character is
// split, as UTF-8; nullopt when the bytes are not GBK.
std::optional<std::string> gbk_field_utf8(std::string_view gbk, size_t field_length);
