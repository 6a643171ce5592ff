/*
 * Works out where an account stands on a given day, maps account type codes to their names and
 * checks a type against a node's comma-separated list. It also wraps libsodium's Argon2id password
 * string functions. hash_password and verify_password call sodium_init and then run their pass
 * inside in_hash_slot. in_hash_slot lets at most four passes run at once through a process-wide
 * semaphore.
 */
#include "peers/validation-service/account.h"
#include "peers/validation-service/password_cost.h"
#include "platform/text.h"

#include <sodium.h>

#include <array>
#include <semaphore>
#include <utility>

namespace validation {
namespace {

// Each hash takes its memory for the whole pass; a burst of logins must not exhaust memory.
std::counting_semaphore<4> g_hash_slots(4);

// One Argon2 pass while holding a slot.
template <class Pass>
auto in_hash_slot(Pass pass)
{
    // A fifth concurrent caller blocks here until a running pass releases its slot.
    g_hash_slots.acquire();
    const auto result = pass();
    g_hash_slots.release();
    return result;
}

}  // namespace

Standing standing_on(const Account& account, QDate today)
{
    Standing standing;
    // An unset (invalid) expiry date counts as expired, while the expiry day itself is still
    // within the term.
    standing.expired = !account.expires.isValid() || today > account.expires;
    // The +1 counts the last day: expiring today gives daysTo 0 and so 1 day left, and expiring
    // tomorrow gives 2.
    standing.days_left = standing.expired ? 0 : static_cast<int>(today.daysTo(account.expires)) + 1;
    // Only a type-0 account with the trial flag set and an unexpired term has a running trial.
    standing.trial_running = account.type == 0 && account.trial && !standing.expired;
    return standing;
}

std::optional<std::string_view> account_type_name(int type)
{
    static constexpr std::array<std::pair<int, std::string_view>, 9> names{{
        {0, "试用用户"},
        {1, "包月用户"},
        {2, "包季用户"},
        {3, "包年用户"},
        {4, "企业用户"},
        {5, "半年用户"},
        {200, "VIP贵宾用户"},
        {300, "二十天用户"},
        {400, "网吧用户"},
    }};
    for (const auto& [code, name] : names)
        if (code == type)
            return name;
    return std::nullopt;
}

bool admits_type(std::string_view user_types, int type)
{
    const std::string wanted = std::to_string(type);
    size_t start = 0;
    for (;;) {
        const size_t comma = user_types.find(',', start);
        // For "0, 1,200" and type 1 the items are "0", " 1" and "200". The trimmed " 1" equals "1"
        // and matches. An empty list yields one empty item, which never equals a number's text.
        const std::string_view item = user_types.substr(start, comma == std::string_view::npos ? comma : comma - start);
        if (platform::trim(item) == wanted)
            return true;
        if (comma == std::string_view::npos)
            return false;
        start = comma + 1;
    }
}

std::optional<std::string> hash_password(std::string_view password)
{
    if (sodium_init() < 0)
        return std::nullopt;
    char hash[crypto_pwhash_STRBYTES];
    const bool hashed = in_hash_slot([&] {
        return crypto_pwhash_str_alg(hash, password.data(), password.size(), kHashPasses, kHashMemory,
                                     crypto_pwhash_ALG_ARGON2ID13)
            == 0;
    });
    if (!hashed)
        return std::nullopt;
    return std::string(hash);
}

bool verify_password(const std::string& password_hash, std::string_view password)
{
    if (sodium_init() < 0)
        return false;
    return in_hash_slot([&] { return crypto_pwhash_str_verify(password_hash.c_str(), password.data(), password.size()) == 0; });
}

bool needs_rehash(const std::string& password_hash)
{
    return crypto_pwhash_str_needs_rehash(password_hash.c_str(), kHashPasses, kHashMemory) != 0;
}

bool is_password_hash(const std::string& text)
{
    if (sodium_init() < 0)
        return false;
    // The check returns -1 for text that is not a recognised hash string. The minimum limits only
    // make every valid hash give 0 or 1.
    return crypto_pwhash_str_needs_rehash(text.c_str(), crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN) != -1;
}

}  // namespace validation
