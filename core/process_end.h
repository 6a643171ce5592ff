// Ending the program's processes by executable name: the single-instance
// rule ends a running copy, and the windows' close buttons end every copy.
#pragma once

#include <string>

// Ends every process whose executable's file name or full path equals `name`
// (letter case ignored), except `own_pid`. Returns true when the last
// termination attempt succeeded, false when nothing was ended.
bool kill_process_by_name(const std::string& name, int own_pid);

// Ends every process of `name`, this one included; it does not return.
// The work set with set_before_program_end runs first.
[[noreturn]] void end_every_process_named(const std::string& name);

// What must be done before the program ends itself, although no other
// clean-up runs then (putting the routing table back as it was found).
void set_before_program_end(void (*work)());
