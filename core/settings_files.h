// The local settings files: user/version.ini (the edition last used) and
// user/<account>/user.ini (an account's remembered choices).
#pragma once

#include <string>
#include <string_view>

// Address of the service's default node, the remembered node before any choice.
inline constexpr const char* kDefaultNodeAddress = "172.20.1.10";

// Reads user/version.ini into versionName and versionType; returns 1.
int load_version_ini();

// Creates user/ when missing and writes versionType and versionName.
bool save_version_ini();

// An account name is a folder name below user/; names that would leave it
// (empty, "..", a path separator, a NUL byte) are refused.
bool is_valid_account_name(std::string_view account);

// Reads every key of the account's section into the context; missing keys
// give their defaults. Returns 1; 0 for a refused account name, which reads
// nothing and leaves the defaults.
int load_user_ini(std::string_view account);

// Creates user/<account>/ when missing and writes every key; the password
// only when `remember` is set, and sealed. Returns false for a refused
// account name or when the file cannot be written.
bool save_user_ini(std::string_view account);

std::string version_ini_path();
std::string user_ini_path(std::string_view account);
// Makes the account's folder of settings files when missing; false when it cannot be made.
bool create_account_folder(std::string_view account);
