// One login as the login window runs it: the request off the user-interface
// thread, its outcome taken into the context on that thread, and the list of
// accounts used on this machine (login.ini).
#pragma once

#include "service/login_requests.h"

#include <memory>
#include <string>
#include <vector>

inline constexpr const char* kLoginListFile = "login.ini";
inline constexpr const char* kLoginVersionText = "version.dll";

struct LoginAttempt {
    int result = kLoginRefused;
    std::string host;    // the last validation server asked
    std::string lan_ip;  // the local-network address that was sent
    std::shared_ptr<LoginReplyRecord> reply = std::make_shared<LoginReplyRecord>();
};

// The blocking part of a login; it reads and writes nothing of the context,
// so it may run on any thread. A blank `lan_ip` is determined here.
LoginAttempt attempt_login(const std::string& account, const std::string& password, const std::string& lan_ip);

// On the user-interface thread: the server asked becomes loginServer, the
// address sent becomes lanIp, and an accepted reply lands in the context.
void take_login_attempt(const LoginAttempt& attempt);

// The accounts of login.ini in file order, and the one last logged in.
std::vector<std::string> login_list_accounts();
std::string login_last_user();

// Records a successful login: every listed entry, then the typed entry, then
// the last user. Entries are never removed.
bool save_login_list(const std::vector<std::string>& entries, const std::string& typed);
