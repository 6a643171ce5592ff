// Small text helpers every layer shares.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The blanks around texts read from files, replies and input fields.
inline constexpr std::string_view kBlanks = " \t\r\n\v\f";

// `text` without the blanks at either end.
constexpr std::string_view trim(std::string_view text)
{
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// The same as a string of its own.
inline std::string trimmed(std::string_view text)
{
    return std::string(trim(text));
}

}  // namespace platform
