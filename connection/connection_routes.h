// The routes a connection needs: the controller's own route policy, through
// PolicyRoutes; tests hand the controller a recording fake instead.
#pragma once

#include <string>

class ConnectionRoutes {
public:
    virtual ~ConnectionRoutes() = default;
    // Before a dial: the host route to the node through the local gateway.
    virtual void addServerRoute(const std::string& serverIp) = 0;
    // After an OpenVPN dial: the tunnel's DNS host routes and the edition's routes.
    virtual void addOpenvpnRoutes() = 0;
    // On a PPTP or L2TP gateway event: the edition's routes through `address`.
    virtual void addTunnelRoutes(const std::string& address) = 0;
    // A game server learned while connected: its /24 through the tunnel, by
    // the game routes' rule, through `gateway` as addTunnelRoutes takes it
    // (the tunnel gateway in OpenVPN mode, else the tunnel address).
    virtual void addLearnedRoute(const std::string& address, const std::string& gateway) = 0;
    // When the tunnel is gone: every route the connection added, the node's
    // host route included, is taken out again.
    virtual void removeConnectionRoutes() = 0;
};
