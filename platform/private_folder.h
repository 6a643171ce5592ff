// Private folders in /tmp for the files of one helper process (an xl2tpd's
// configuration, openvpn's configuration and management socket), which only
// their owner can enter. A folder is named after the process that made it,
// /tmp/PREFIX<pid>-XXXXXX, so that what a crashed run left behind can be told
// from the folders of runs that still go on.
#pragma once

#include <optional>
#include <string>

namespace platform {

// The name prefixes of the folders the program's helpers use.
inline constexpr const char* kL2tpFolderPrefix = "kzr-l2tp-";
inline constexpr const char* kOpenvpnFolderPrefix = "kzr_ovpn-";

// Makes a new private folder (mode 0700); its path without a trailing '/', or
// nullopt when it cannot be made.
std::optional<std::string> make_private_folder(const std::string& prefix);

// Removes, with everything in them, the private folders of `prefix` in
// `parent` that belong to this user and whose maker no longer runs.
void remove_stale_private_folders(const std::string& prefix, const std::string& parent = "/tmp");

// The same for every prefix above: what a crashed run left, at the next start.
void remove_stale_private_folders();

}  // namespace platform
