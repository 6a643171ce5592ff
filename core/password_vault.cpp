#include "core/password_vault.h"

#include "core/kzr_log.h"
#include "platform/file_replace.h"
#include "platform/program_folder.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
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

// What the key file holds: a key, a key that others may read too, nothing, or
// something no key can come from (a file of another size, say).
struct KeyFile {
    enum class State { usable,
                       exposed,
                       missing,
                       unusable };
    State state = State::missing;
    Key key{};
    std::string why;  // for `exposed` and `unusable`
};

KeyFile read_key()
{
    KeyFile file;
    const int fd = open(password_key_path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        file.state = errno == ENOENT ? KeyFile::State::missing : KeyFile::State::unusable;
        file.why = std::strerror(errno);
        return file;
    }
    struct stat status {};
    file.state = KeyFile::State::unusable;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        file.why = "not a regular file";
    else if (status.st_size != static_cast<off_t>(file.key.size()))
        file.why = std::to_string(status.st_size) + " bytes instead of " + std::to_string(file.key.size());
    else if (!read_exactly(fd, file.key.data(), file.key.size()))
        file.why = "cannot be read";
    else if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        file.state = KeyFile::State::exposed;
        file.why = "open to other users";
    } else {
        file.state = KeyFile::State::usable;
    }
    close(fd);
    return file;
}

// A new key, written beside the key file and moved over it, so that a reader
// sees the old file or the whole new one and never a part.
std::optional<Key> replace_key()
{
    Key key{};
    crypto_aead_xchacha20poly1305_ietf_keygen(key.data());
    const std::string_view bytes(reinterpret_cast<const char*>(key.data()), key.size());
    if (platform::replace_file(password_key_path(), bytes, S_IRUSR | S_IWUSR) != platform::ReplaceResult::done)
        return std::nullopt;
    return key;
}

// Creates the key file when there is none; O_EXCL keeps two processes from
// writing two different keys.
std::optional<Key> create_key()
{
    const std::string path = password_key_path();
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (errno != EEXIST)
            return std::nullopt;
        const KeyFile other = read_key();
        return other.state == KeyFile::State::usable ? std::optional<Key>(other.key) : std::nullopt;
    }
    Key key{};
    crypto_aead_xchacha20poly1305_ietf_keygen(key.data());
    const bool ok = platform::write_all(fd, key.data(), key.size());
    if (close(fd) != 0 || !ok) {
        unlink(path.c_str());
        return std::nullopt;
    }
    return key;
}

// The key to seal with. A damaged key file is replaced, since keeping it
// would turn remembered passwords off for good; so is one that others may
// read, since what it seals would be theirs to open.
std::optional<Key> key_for_sealing()
{
    const KeyFile file = read_key();
    if (file.state == KeyFile::State::usable)
        return file.key;
    if (file.state == KeyFile::State::missing)
        return create_key();
    log("password_vault", "the password key file " + password_key_path() + " is unusable (" + file.why + "); it is replaced");
    return replace_key();
}

const unsigned char* bytes(std::string_view text)
{
    return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

std::string password_key_path()
{
    return platform::user_file_path(platform::UserFileKind::settings, "user/login.key");
}

std::optional<std::string> seal_password(std::string_view account, std::string_view password)
{
    if (sodium_init() < 0)
        return std::nullopt;
    const auto key = key_for_sealing();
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
    // A key that others may read still opens what it sealed; the next save replaces it.
    const KeyFile file = read_key();
    if (file.state != KeyFile::State::usable && file.state != KeyFile::State::exposed)
        return std::nullopt;
    const Key* key = &file.key;
    stored.remove_prefix(kSealedPrefix.size());
    std::vector<unsigned char> sealed(stored.size());
    size_t sealed_size = 0;
    if (sodium_base642bin(sealed.data(), sealed.size(), stored.data(), stored.size(), nullptr, &sealed_size, nullptr,
                          sodium_base64_VARIANT_ORIGINAL)
        != 0)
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
