#include "core/password_vault.h"

#include "platform/program_folder.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <vector>

namespace {

constexpr std::string_view kSealedPrefix = "enc1:";
using Key = std::array<unsigned char, crypto_aead_xchacha20poly1305_ietf_KEYBYTES>;

bool read_exactly(int fd, unsigned char* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = read(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool write_exactly(int fd, const unsigned char* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::optional<Key> read_key()
{
    const int fd = open(password_key_path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    Key key{};
    const bool ok = read_exactly(fd, key.data(), key.size());
    close(fd);
    return ok ? std::optional<Key>(key) : std::nullopt;
}

// Creates the key file when there is none; O_EXCL keeps two processes from
// writing two different keys.
std::optional<Key> read_or_create_key()
{
    if (auto key = read_key())
        return key;
    const std::string path = password_key_path();
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return errno == EEXIST ? read_key() : std::nullopt;
    Key key{};
    crypto_aead_xchacha20poly1305_ietf_keygen(key.data());
    const bool ok = write_exactly(fd, key.data(), key.size());
    if (close(fd) != 0 || !ok) {
        unlink(path.c_str());
        return std::nullopt;
    }
    return key;
}

const unsigned char* bytes(std::string_view text)
{
    return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

std::string password_key_path()
{
    return platform::program_path("user/login.key");
}

std::optional<std::string> seal_password(std::string_view account, std::string_view password)
{
    if (sodium_init() < 0)
        return std::nullopt;
    const auto key = read_or_create_key();
    if (!key)
        return std::nullopt;
    constexpr size_t nonce_size = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
    std::vector<unsigned char> sealed(nonce_size + password.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES);
    randombytes_buf(sealed.data(), nonce_size);
    unsigned long long cipher_size = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(sealed.data() + nonce_size, &cipher_size, bytes(password), password.size(),
                                               bytes(account), account.size(), nullptr, sealed.data(), key->data());
    const size_t base64_size = sodium_base64_ENCODED_LEN(sealed.size(), sodium_base64_VARIANT_ORIGINAL);
    std::string text(base64_size, '\0');
    sodium_bin2base64(text.data(), text.size(), sealed.data(), sealed.size(), sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.find('\0'));
    return std::string(kSealedPrefix) + text;
}

std::optional<std::string> open_password(std::string_view account, std::string_view stored)
{
    if (!stored.starts_with(kSealedPrefix))
        return std::string(stored);
    if (sodium_init() < 0)
        return std::nullopt;
    const auto key = read_key();
    if (!key)
        return std::nullopt;
    stored.remove_prefix(kSealedPrefix.size());
    std::vector<unsigned char> sealed(stored.size());
    size_t sealed_size = 0;
    if (sodium_base642bin(sealed.data(), sealed.size(), stored.data(), stored.size(), nullptr, &sealed_size, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::nullopt;
    constexpr size_t nonce_size = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
    if (sealed_size < nonce_size + crypto_aead_xchacha20poly1305_ietf_ABYTES)
        return std::nullopt;
    std::string password(sealed_size - nonce_size - crypto_aead_xchacha20poly1305_ietf_ABYTES, '\0');
    unsigned long long password_size = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(password.data()), &password_size,
                                                   nullptr, sealed.data() + nonce_size, sealed_size - nonce_size,
                                                   bytes(account), account.size(), sealed.data(), key->data())
        != 0)
        return std::nullopt;
    password.resize(password_size);
    return password;
}
