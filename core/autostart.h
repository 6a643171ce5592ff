// The program's side of autostart: the three operations of kzr_system that the
// settings window calls. Without the library or one of its exports, autostart
// counts as unavailable: setting it fails and it is never present.
#pragma once

#include <string>

// What set_autostart gives when the library cannot be asked: not bound, or a
// path that has no GBK form to hand it.
inline constexpr int kAutostartUnavailable = -1;

// Trims `program`; a blank text gives 1 without asking the library. Otherwise
// the library's code for writing the entry that starts `program` (0 when it
// was written or one was there already).
int set_autostart(const std::string& program);

// Removes the entry; what the library reports is not looked at.
void remove_autostart();

bool autostart_present();
