// The level writer behind the program's debug log. By default it discards
// everything; one sink, a file named by the program's settings, can be switched on.
#pragma once

#include <string>
#include <string_view>

namespace platform {

enum class LogLevel { debug,
                      info,
                      warning,
                      error };

void log_write(LogLevel level, std::string_view label, std::string_view message);

// Appends every later line to `path`; false when the file cannot be opened.
bool log_open_file(const std::string& path);
void log_close();

}  // namespace platform
