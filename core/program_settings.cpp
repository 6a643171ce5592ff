/*
 * Reads settings.ini in the program folder, reopening it on each lookup, for the log file and the
 * web site base.
 */
#include "core/program_settings.h"

#include "platform/ini_file.h"
#include "platform/log.h"
#include "platform/program_folder.h"

std::string program_settings_path()
{
    return platform::program_path("settings.ini");
}

std::string program_setting(std::string_view section, std::string_view key, std::string_view fallback)
{
    return platform::IniFile(program_settings_path()).read_string(section, key, fallback);
}

void open_log_from_settings()
{
    const std::string file = program_setting("debug", "log", "");
    if (file.empty())
        return;
    // A path starting with '/' is used as given; any other path is placed among the user's state
    // files.
    platform::log_open_file(file.front() == '/' ? file : platform::user_file_path(platform::UserFileKind::state, file));
}

std::string web_site_page(std::string_view page)
{
    std::string site = program_setting("service", "web_site", "http://10.60.0.11/");
    // Adds a missing trailing slash so that the page name joins as a path segment.
    if (!site.ends_with('/'))
        site += '/';
    return site + std::string(page);
}
