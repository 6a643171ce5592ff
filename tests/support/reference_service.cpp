/*
 * Starts the built validation-service over a fresh temporary folder that holds its JSON
 * configuration and database. It then waits until a TCP connect to the listen address succeeds.
 * Account entries carry libsodium password hashes made with the minimum limits. Destruction ends
 * the child first and then removes the folder.
 */
#include "support/reference_service.h"

#include <QJsonDocument>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

bool accepts(const std::string& address, int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &target.sin_addr);
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0;
    close(fd);
    return connected;
}

}  // namespace

std::string quick_password_hash(const std::string& password)
{
    char hash[crypto_pwhash_STRBYTES] = {};
    // An empty string comes back when libsodium cannot start or hashing fails. Otherwise the
    // result is libsodium's encoded hash string, which carries its own parameters and salt.
    if (sodium_init() < 0
        || crypto_pwhash_str(hash, password.c_str(), password.size(), crypto_pwhash_OPSLIMIT_MIN,
                             crypto_pwhash_MEMLIMIT_MIN)
            != 0)
        return {};
    return hash;
}

QJsonObject service_account(const std::string& name, const std::string& password, int type, int days)
{
    return QJsonObject{{"name", QString::fromStdString(name)},
                       {"passwordHash", QString::fromStdString(quick_password_hash(password))},
                       {"type", type},
                       {"trial", type == 0},
                       {"days", days}};
}

ReferenceService::ReferenceService(const QJsonObject& config, const std::string& listen, int port)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "quillon-service-XXXXXX").string();
    m_folder = mkdtemp(pattern.data()) ? pattern : std::string();
    const std::string config_path = m_folder + "/service.json";
    // The configuration must be on disk before the service starts, because its path is given on
    // the service's command line.
    std::ofstream(config_path) << QJsonDocument(config).toJson().toStdString();
    m_process = std::make_unique<ChildProcess>(QUILLON_TEST_BIN_DIR "validation-service",
                                               std::vector<std::string>{"--config", config_path, "--listen", listen, "--port",
                                                                        std::to_string(port), "--database", database_path()});
    m_ready = m_process->wait_until_ready([&] { return accepts(listen, port); }, 20);
}

ReferenceService::~ReferenceService()
{
    // The child is ended before its folder goes, so the service is not still using its database
    // during removal. Removal errors are ignored.
    m_process.reset();
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

std::string ReferenceService::log() const
{
    return m_process->output();
}
