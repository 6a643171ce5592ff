// The validation servers: their host names in loginurl.ini, turned into an
// address list, and the rule that tries the addresses in file order until one
// answers.
#pragma once

#include <functional>
#include <string>
#include <vector>

inline constexpr const char* kLoginUrlFile = "loginurl.ini";

// Written when loginurl.ini is missing.
inline constexpr const char* kDefaultValidationHosts[] = {"10.60.0.11", "10.60.0.12", "10.60.0.13", "10.60.0.14"};
// Taken for a host whose name cannot be resolved because the resolver is missing.
inline constexpr const char* kFallbackValidationAddress = "10.60.0.10";

// Builds the address list from the program folder's `file_name`; returns 1.
int load_server_hosts(const std::string& file_name, std::vector<std::string>& list);

// Tries `attempt` on each address of `file_name` in order, writing each to
// `host` before it is asked. The first attempt that reports success ends the
// search. False when none did; `host` then holds the last address tried.
bool try_validation_servers(const std::string& file_name, std::string& host,
                            const std::function<bool(const std::string& address)>& attempt);
