// The connection's routes taken from the route policy: the edition decides
// between the region's ranges and the game's servers.
#pragma once

#include "connection/connection_routes.h"

class Troute_policy;

class PolicyRoutes : public ConnectionRoutes {
public:
    explicit PolicyRoutes(Troute_policy& policy)
        : m_policy(policy) {}
    void addServerRoute(const std::string& serverIp) override;
    void addOpenvpnRoutes() override;
    void addTunnelRoutes(const std::string& address) override;
    void addLearnedRoute(const std::string& address, const std::string& gateway) override;
    void removeConnectionRoutes() override;

private:
    Troute_policy& m_policy;
};
