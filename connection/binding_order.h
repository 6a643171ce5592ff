// The dial-up adapters first in the TCP/IP binding order: the entry
// "\Device\NdisWanIp" of the multi-string value "Bind" under the key
// "\SYSTEM\CurrentControlSet\Services\Tcpip\Linkage" of the local machine
// trades places with the first entry.
//
// The registry here holds texts only, so a multi-string value is stored in the
// notation of exported registry files: "hex(7):" followed by the bytes of its
// UTF-16LE strings, each ended by a zero character, then one more zero
// character, as two-digit hexadecimal numbers separated by commas.
#pragma once

#include <optional>
#include <string>
#include <vector>

inline constexpr const char* kLinkageKey = "\\SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Linkage";
inline constexpr const char* kDialUpBinding = "\\Device\\NdisWanIp";

// The multi-string notation and its reading: nullopt when `stored` is not in it.
std::string multi_string_text(const std::vector<std::string>& strings);
std::optional<std::vector<std::string>> read_multi_string(const std::string& stored);

// Moves the dial-up binding to the front of `bindings`, trading places with
// the first entry; false (and no change) when no entry is exactly it.
bool dial_up_binding_first(std::vector<std::string>& bindings);

// The adjustment, once when the main window is made. Without the value (no
// such key) nothing happens. Returns the error to show when the value is not a
// multi-string ("String list expected"), cannot be read ("Unable read MULTI_SZ
// value") or cannot be written back ("Unable to write MULTI_SZ value").
std::optional<std::string> adjust_binding_order();
