// Credentials that verified lately, so that the VPN login and the hang-up
// reports that follow a login within minutes cost a keyed hash, not another
// Argon2 pass each. Nothing a password could be recovered from is
// kept: only a keyed hash of name, stored hash and password, under a key
// made at random for this process and never written anywhere.
#pragma once

#include <sodium.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace validation {

class CredentialCache {
public:
    using Clock = std::chrono::steady_clock;

    // Entries live for `lifetime`; at most `capacity` are held at once.
    explicit CredentialCache(Clock::duration lifetime = std::chrono::minutes(10), size_t capacity = 100000);
    ~CredentialCache();
    CredentialCache(const CredentialCache&) = delete;
    CredentialCache& operator=(const CredentialCache&) = delete;

    // `stored_hash` is the account's hash as stored: once the password is
    // changed (a new hash), what was remembered no longer matches.
    bool holds(std::string_view name, std::string_view stored_hash, std::string_view password);
    void remember(std::string_view name, std::string_view stored_hash, std::string_view password);

private:
    std::string digest_of(std::string_view name, std::string_view stored_hash, std::string_view password) const;
    void make_room(Clock::time_point now);

    const Clock::duration m_lifetime;
    const size_t m_capacity;
    std::array<unsigned char, crypto_generichash_KEYBYTES> m_key{};
    std::mutex m_mutex;
    std::unordered_map<std::string, Clock::time_point> m_expiry;  // by digest; guarded by m_mutex
};

}  // namespace validation
