// Keeps stored passwords out of the clear: a stored password is an
// authenticated-encryption blob under a key file of this installation that
// only its owner can read, bound to the account it belongs to.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The blob to store for `password`, or nullopt when no key is available
// (the key file can neither be read nor created).
std::optional<std::string> seal_password(std::string_view account, std::string_view password);

// The password a stored value stands for. A value written in the clear by an
// older version is returned as it is; a blob that does not open (another
// installation's key, another account, a damaged file) gives nullopt.
std::optional<std::string> open_password(std::string_view account, std::string_view stored);

// The key file: <program folder>/user/login.key.
std::string password_key_path();
