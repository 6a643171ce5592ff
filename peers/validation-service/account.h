// An account of the service: its type, its term, and the password rules.
#pragma once

#include <QDate>

#include <optional>
#include <string>
#include <string_view>

namespace validation {

struct Account {
    std::string name;
    std::string password_hash;  // libsodium crypto_pwhash_str form, never the password
    int type = 0;               // account type code, see account_type_name
    QDate expires;              // last day of the term
    bool trial = false;         // a free account whose trial was granted
    std::string end_text;       // "ed" of the login reply
    std::string end_bind_text;  // "endBind" of the login reply, shown in the client's main window
};

// Where an account stands on a given day.
struct Standing {
    int days_left = 0;     // days until the term ends, 0 once it has
    bool expired = false;  // the term is over
    bool trial_running = false;
};

Standing standing_on(const Account& account, QDate today);

// The name of an account type code ("包月用户"), nullopt for a code the client does not know.
std::optional<std::string_view> account_type_name(int type);

// The text the client expects in a user-type list of a node ("0,1,2,200"):
// true when one of its comma-separated items, trimmed of blanks, is `type`.
bool admits_type(std::string_view user_types, int type);

// libsodium's password hash string (Argon2id, 19 MiB, 2 passes, 1 lane); nullopt when hashing fails.
std::optional<std::string> hash_password(std::string_view password);
bool verify_password(const std::string& password_hash, std::string_view password);
// True when `password_hash` was made at another cost (or is no hash of
// libsodium's): it is replaced at the account's next good login.
bool needs_rehash(const std::string& password_hash);
// True when `text` is a hash string libsodium can verify against.
bool is_password_hash(const std::string& text);

}  // namespace validation
