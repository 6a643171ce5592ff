#include "support/reference_service.h"

#include "support/wait.h"

#include <QJsonDocument>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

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
    std::ofstream(config_path) << QJsonDocument(config).toJson().toStdString();

    const std::string program = QUILLON_TEST_BIN_DIR "validation-service";
    const std::string database = m_folder + "/service.db";
    const std::string port_text = std::to_string(port);
    const std::string log_path = m_folder + "/service.log";
    m_pid = fork();
    if (m_pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the suite
        const int log_fd = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(log_fd, STDERR_FILENO);
        dup2(log_fd, STDOUT_FILENO);
        execl(program.c_str(), program.c_str(), "--config", config_path.c_str(), "--listen", listen.c_str(), "--port",
              port_text.c_str(), "--database", database.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    m_ready = m_pid > 0 && wait_until([&] { return waitpid(m_pid, nullptr, WNOHANG) == 0 && accepts(listen, port); }, 20);
}

ReferenceService::~ReferenceService()
{
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        if (!wait_until([&] { return waitpid(m_pid, nullptr, WNOHANG) == m_pid; }, 5)) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

std::string ReferenceService::log() const
{
    std::ifstream in(m_folder + "/service.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
