// The service's request log: one line per request on standard error.
// Passwords never reach it, and nothing a client sends can forge a line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace validation {

// Writes "<local time> <text>" as one line; safe from any thread.
void log_line(std::string_view text);

// True for the fields that carry a password: pwd, pw, userpws, password (any case).
bool is_secret_field(std::string_view key);

// `text` with control characters written as \xNN, cut to `max_bytes`
// (at a character boundary, marked with "...").
std::string printable(std::string_view text, size_t max_bytes = 200);

// A raw query string with the value of every password field replaced by "***".
std::string mask_query(std::string_view raw_query);

}  // namespace validation
