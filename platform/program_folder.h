// The folder the program runs from. Everything the program ships with or keeps
// on disk is found relative to it, never through the command line or environment.
#pragma once

#include <string>

namespace platform {

// Absolute path of the folder holding the running executable, ending in '/'.
const std::string& program_folder();

// File name of the running executable ("quillon").
const std::string& program_file_name();

// Runs the program's logic against another folder; used by the test suites,
// which assemble throw-away program folders of their own.
void set_program_folder(std::string folder);

// `name` joined to the program folder.
std::string program_path(const std::string& name);

// What kind of file the program writes, which decides where it lives once the
// program folder is not the user's to write.
enum class UserFileKind {
    settings,  // the user's choices and accounts: $XDG_CONFIG_HOME/quillon
    cache,     // what can be fetched again (server lists): $XDG_CACHE_HOME/quillon
    state,     // what the program keeps about its own runs (journal, log): $XDG_STATE_HOME/quillon
    data,      // what the program learns and keeps: $XDG_DATA_HOME/quillon
};

// Where the program keeps `name`, a path relative to the program folder, that
// it writes. While the user may write to the program folder (a build tree, the
// demo) that is the program folder itself, so nothing changes there; an
// installed, read-only program folder sends every such file to the user's own
// folder of its kind instead, under the same relative name; the folders that
// hold it are made (private to the user) when missing.
std::string user_file_path(UserFileKind kind, const std::string& name);

// True while the files the program writes live in the program folder.
bool program_folder_is_writable();

}  // namespace platform
