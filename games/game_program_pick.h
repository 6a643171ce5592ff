// How the user names a game's program: a running process of theirs, or an
// executable file. Either way the path kept is the one the kernel shows as
// /proc/<pid>/exe of the game's processes, so the two can be compared as texts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// A running process whose executable can be read (the user's own, or every
// process when run by root).
struct RunningProgram {
    int pid = 0;
    std::string name;        // the executable's file name
    std::string executable;  // its full path, as /proc/<pid>/exe shows it
};

// Every running process whose executable can be read and chosen as a file
// (see resolve_program_file), except this program's own, by name and then by
// process id.
std::vector<RunningProgram> running_programs();

enum class ProgramFileCheck {
    usable,
    not_absolute,    // a relative path names no file for certain
    missing,         // nothing there, or a link that leads nowhere
    not_executable,  // not a regular file, or no execute permission at all
};

struct ProgramFile {
    ProgramFileCheck check = ProgramFileCheck::missing;
    std::string path;  // when usable: the path with every link and "." or ".." resolved
};

// Checks a chosen file and resolves it to the path a process running it would
// show in /proc/<pid>/exe.
ProgramFile resolve_program_file(std::string_view path);
