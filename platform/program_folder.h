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

}  // namespace platform
