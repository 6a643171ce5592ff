// Settings of this installation that belong to no account: settings.ini
// beside the program.
#pragma once

#include <string>
#include <string_view>

std::string program_settings_path();

std::string program_setting(std::string_view section, std::string_view key, std::string_view fallback);

// The address of a page of the service's web site ([service] web_site).
std::string web_site_page(std::string_view page);

// Switches the debug log's file sink on when [debug] log names a file
// (a relative name is taken from the program folder).
void open_log_from_settings();
