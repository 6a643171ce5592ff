// validation-service: the reference validation service of the accelerator.
//   validation-service --config FILE [--listen ADDR] [--port N] [--database FILE]
//   validation-service --hash-password      reads a password on stdin, prints its hash
#include "peers/validation-service/actions.h"
#include "peers/validation-service/http_server.h"
#include "peers/validation-service/service_config.h"
#include "peers/validation-service/service_database.h"
#include "peers/validation-service/service_log.h"
#include "peers/validation-service/service_router.h"
#include "peers/validation-service/web_pages.h"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>

namespace {

using namespace validation;

// Printed after every command-line mistake; the defaults it names are the ones serve() applies.
constexpr const char* kUsage =
    "usage: validation-service --config FILE [--listen ADDR] [--port N] [--database FILE]\n"
    "       validation-service --hash-password   (reads a password on stdin, prints its hash)\n"
    "  --listen ADDR     dotted IPv4 address to listen on (default 0.0.0.0)\n"
    "  --port N          TCP port, 0 for any free one (default 80)\n"
    "  --database FILE   SQLite database (default: the configuration's \"database\", else\n"
    "                    validation-service.db in the working directory)\n";

constexpr const char* kDefaultDatabase = "validation-service.db";

// Every command-line mistake exits with status 2, and main() and serve() return this value
// straight out. Runtime failures exit with 1.
int usage_error(const std::string& message)
{
    std::fprintf(stderr, "validation-service: %s\n%s", message.c_str(), kUsage);
    return 2;
}

// Options as "--name" -> value; nullopt with `error` set on anything unexpected.
std::optional<std::map<std::string, std::string>> parse_options(int argc, char** argv, std::string& error)
{
    // Kept in a map, so a repeated option keeps its last value: "--port 80 --port 81" serves on
    // 81.
    std::map<std::string, std::string> options;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        // The only flag without a value. main() then insists that it stands alone.
        if (name == "--hash-password") {
            options[name] = "";
            continue;
        }
        if (name != "--config" && name != "--listen" && name != "--port" && name != "--database") {
            error = "unknown argument \"" + name + "\"";
            return std::nullopt;
        }
        if (i + 1 >= argc) {
            error = name + " needs a value";
            return std::nullopt;
        }
        // Takes the next argument as the value and advances i past it.
        options[name] = argv[++i];
    }
    return options;
}

std::optional<uint16_t> parse_port(const std::string& text)
{
    // A limit of five digits keeps std::stoul from throwing or overflowing. Leading zeros pass, so
    // "00080" is port 80, while "65536" passes here and fails the range test below.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const unsigned long port = std::stoul(text);
    return port <= 65535 ? std::optional<uint16_t>(static_cast<uint16_t>(port)) : std::nullopt;
}

int print_password_hash()
{
    std::string password;
    // Only the first line is read. A trailing CR from CRLF input is dropped so that it does not
    // become part of the password.
    std::getline(std::cin, password);
    if (!password.empty() && password.back() == '\r')
        password.pop_back();
    // An empty password exits 2 like a usage mistake; a failed hash exits 1.
    if (password.empty()) {
        std::fprintf(stderr, "validation-service: no password on standard input\n");
        return 2;
    }
    const auto hash = hash_password(password);
    if (!hash) {
        std::fprintf(stderr, "validation-service: hashing failed (out of memory?)\n");
        return 1;
    }
    std::printf("%s\n", hash->c_str());
    return 0;
}

// Read by the signal handler. It is set only from a successful listen() until run() returns, so a
// SIGINT or SIGTERM after that reaches the handler but stops nothing.
HttpServer* g_server = nullptr;

void stop_on_signal(int)
{
    if (g_server)
        g_server->stop();
}

void install_signal_handlers()
{
    // Ignoring SIGPIPE keeps a write to a socket that the client already closed from ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = stop_on_signal;
    sigemptyset(&action.sa_mask);
    // Both signals call HttpServer::stop(), which the server declares safe from a signal handler.
    // run() then returns and serve() exits 0.
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int serve(const std::map<std::string, std::string>& options)
{
    const auto config_path = options.find("--config");
    if (config_path == options.end())
        return usage_error("--config is required");
    const std::string listen = options.count("--listen") ? options.at("--listen") : "0.0.0.0";
    const auto port = parse_port(options.count("--port") ? options.at("--port") : "80");
    if (!port)
        return usage_error("--port must be a number from 0 to 65535");

    const ConfigResult loaded = load_config(config_path->second, QDate::currentDate());
    if (!loaded.config) {
        std::fprintf(stderr, "validation-service: %s\n", loaded.error.c_str());
        return 1;
    }
    const ServiceConfig& config = *loaded.config;
    // The database path is chosen in this order: --database, then the configuration's "database"
    // (which load_config already resolved against the configuration file's directory), then the
    // default in the working directory.
    const std::string database_path = options.count("--database") ? options.at("--database")
        : config.database.empty()                                 ? kDefaultDatabase
                                                                  : config.database;
    std::string error;
    const auto database = ServiceDatabase::open(database_path, error);
    // The database must both open and take the configured accounts before anything listens. Either
    // failure leaves its message in `error`.
    if (!database || !database->seed_accounts(config.accounts, error)) {
        std::fprintf(stderr, "validation-service: %s\n", error.c_str());
        return 1;
    }
    // These objects are declared before the server, so they are destroyed after it. The handler's
    // reference to router therefore stays valid for as long as run() can call it.
    const Actions actions(config, *database);
    const WebPages pages(config, *database);
    const ServiceRouter router(actions, pages);
    HttpServer server([&router](const HttpRequest& request) { return router.answer(request); }, HttpLimits{},
                      &ServiceRouter::busy);
    if (!server.listen(listen, *port, error)) {
        std::fprintf(stderr, "validation-service: cannot listen on %s\n", error.c_str());
        return 1;
    }
    // Set before the handlers are installed, so any signal from then on reaches this server.
    g_server = &server;
    install_signal_handlers();
    log_line("listening on " + listen + ":" + std::to_string(server.port()) + ", " + std::to_string(config.accounts.size()) + " accounts seeded into " + database_path);
    // Blocks until stop(). g_server is cleared right after, so a late signal never touches the
    // server once this function has destroyed it.
    const bool served = server.run(error);
    g_server = nullptr;
    if (!served) {
        std::fprintf(stderr, "validation-service: %s\n", error.c_str());
        return 1;
    }
    log_line("stopped");
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string error;
    const auto options = parse_options(argc, argv, error);
    if (!options)
        return usage_error(error);
    // --hash-password only hashes a password and never serves, so any other option is a usage
    // mistake.
    if (options->count("--hash-password"))
        return options->size() == 1 ? print_password_hash() : usage_error("--hash-password takes no other option");
    return serve(*options);
}
