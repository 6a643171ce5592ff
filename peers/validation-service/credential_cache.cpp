#include "peers/validation-service/credential_cache.h"

#include <cstdint>

namespace validation {
namespace {

// Each part is preceded by its length, so that no two triples hash alike.
void add_part(crypto_generichash_state& state, std::string_view part)
{
    const uint64_t size = part.size();
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(&size), sizeof size);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(part.data()), part.size());
}

}  // namespace

CredentialCache::CredentialCache(Clock::duration lifetime, size_t capacity)
    : m_lifetime(lifetime)
    , m_capacity(capacity)
{
    if (sodium_init() < 0)
        return;  // randombytes would abort; crypto_pwhash fails the same way, so nothing verifies
    randombytes_buf(m_key.data(), m_key.size());
}

CredentialCache::~CredentialCache()
{
    sodium_memzero(m_key.data(), m_key.size());
}

bool CredentialCache::holds(std::string_view name, std::string_view stored_hash, std::string_view password)
{
    const std::string digest = digest_of(name, stored_hash, password);
    const std::lock_guard lock(m_mutex);
    const auto found = m_expiry.find(digest);
    return found != m_expiry.end() && Clock::now() < found->second;
}

void CredentialCache::remember(std::string_view name, std::string_view stored_hash, std::string_view password)
{
    const std::string digest = digest_of(name, stored_hash, password);
    const auto now = Clock::now();
    const std::lock_guard lock(m_mutex);
    make_room(now);
    m_expiry[digest] = now + m_lifetime;
}

std::string CredentialCache::digest_of(std::string_view name, std::string_view stored_hash, std::string_view password) const
{
    crypto_generichash_state state;
    crypto_generichash_init(&state, m_key.data(), m_key.size(), crypto_generichash_BYTES);
    add_part(state, name);
    add_part(state, stored_hash);
    add_part(state, password);
    std::string digest(crypto_generichash_BYTES, '\0');
    crypto_generichash_final(&state, reinterpret_cast<unsigned char*>(digest.data()), digest.size());
    return digest;
}

// Expired entries go first; when all are current, all go: the cache only
// saves work, so forgetting costs at most one Argon2 pass per account.
void CredentialCache::make_room(Clock::time_point now)
{
    if (m_expiry.size() < m_capacity)
        return;
    std::erase_if(m_expiry, [now](const auto& entry) { return entry.second <= now; });
    if (m_expiry.size() >= m_capacity)
        m_expiry.clear();
}

}  // namespace validation
