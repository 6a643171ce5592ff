// The two editions keep separate selections. The current selection always
// lives in the current-selection fields of the context; the edition that is
// not active keeps its selection in its own record.
#pragma once

#include <cstdint>
#include <functional>

// The editions, as the context's versionType stores them.
enum class Edition : uint8_t {
    network = 0,  // Quillon
    game = 1,     // Marsel
};

// The active edition. A stored value of neither edition equals neither.
Edition active_edition();

inline constexpr const char* kNetworkEditionVersion = "Quillon v5.62";
inline constexpr const char* kGameEditionVersion = "Marsel v2.05";

// What the rest of the program does after a selection has been restored.
struct EditionHooks {
    std::function<void()> derive_line;     // detect the line again from localIp
    std::function<void()> refresh_labels;  // redraw the main window's selection labels
};

extern EditionHooks g_edition_hooks;

// Copies the current selection into the active edition's record.
void store_edition_selection();

// Makes the active edition's record the current selection.
void activate_edition_selection();

// The edition switches of the main window; each does nothing when that
// edition is already active.
void switch_to_game_edition();
void switch_to_network_edition();
