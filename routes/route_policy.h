// The route policy: what goes through the tunnel once it is up, and through
// which layer it is routed: the route module in OpenVPN mode, the network
// library kzr_netkit in the PPTP and L2TP modes. Unless the server-relay
// option is on, the tunnel never becomes the default path. The connection
// controller owns one policy and is its host; the window reaches the
// server-relay routes through the controller. Nothing here touches a widget.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the policy asks of the rest of the program.
class Troute_policy_host {
public:
    virtual ~Troute_policy_host() = default;
    // The tunnel's local address, from the dial module of the current mode.
    virtual std::string getTunnelIp() = 0;
    // The tunnel gateway in OpenVPN mode; empty in the other modes.
    virtual std::string getTunnelGateway() = 0;
    // The address of the last gateway event of a PPTP or L2TP link; empty when none.
    virtual std::string tunnelAddress() = 0;
    // The server addresses that the game database holds for `gameId`, empty
    // ones included; false when the query failed.
    virtual bool selectGameRoutes(int32_t gameId, std::vector<std::string>& addresses) = 0;
};

// The route file, in the program folder, of the region that the server name
// or the user's line selects: the first rule that holds.
std::string regionRouteFile(const std::string& servname, uint8_t localnet_1);

class Troute_policy {
public:
    explicit Troute_policy(Troute_policy_host& host)
        : m_host(host) {}

    // Before a dial: the host route to the VPN server through the local gateway.
    void addRemoteServerRoute(const std::string& serverIp);
    // After an OpenVPN dial succeeded: the tunnel's DNS host routes, then the edition's routes.
    void addOpenvpnRoutes();

    // The region's ranges (network edition) or the game's servers (game
    // edition) through `gateway`, the tunnel gateway or the PPTP/L2TP tunnel address.
    int kzr_addRoute_net(const std::string& gateway);
    int kzr_addRoute_game(const std::string& gateway);
    // The /24 network of every address through the tunnel.
    void addGameRoute(const std::vector<std::string>& addresses, const std::string& gateway);
    // A route file through the OpenVPN tunnel, line by line.
    int addFileRoute(const std::string& path);

    // The server-relay option: the default route through the tunnel, added or removed.
    void addGatewayModeRoute();
    void deleteGatewayModeRoute();

private:
    Troute_policy_host& m_host;
};
