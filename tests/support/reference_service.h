// The reference validation service, started for a network suite on port 80
// of the suite's own loopback, with a configuration the suite writes.
#pragma once

#include "support/child_process.h"

#include <QJsonArray>
#include <QJsonObject>

#include <memory>
#include <string>

// A libsodium password hash with the smallest limits, so suites stay fast.
std::string quick_password_hash(const std::string& password);

// An account entry of the service's configuration.
QJsonObject service_account(const std::string& name, const std::string& password, int type, int days);

class ReferenceService {
public:
    // Starts the service on `listen`:`port` and waits until it accepts connections.
    ReferenceService(const QJsonObject& config, const std::string& listen = "127.0.0.1", int port = 80);
    ~ReferenceService();
    ReferenceService(const ReferenceService&) = delete;
    ReferenceService& operator=(const ReferenceService&) = delete;

    bool running() const { return m_ready; }
    // What the service wrote to its standard error so far.
    std::string log() const;
    // The service's SQLite database (accounts, uploaded game addresses).
    std::string database_path() const { return m_folder + "/service.db"; }

private:
    std::string m_folder;
    std::unique_ptr<ChildProcess> m_process;
    bool m_ready = false;
};
