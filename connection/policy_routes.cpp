#include "connection/policy_routes.h"

#include "core/kzr_global_context.h"
#include "routes/route_policy.h"

void PolicyRoutes::addServerRoute(const std::string& serverIp)
{
    m_policy.addRemoteServerRoute(serverIp);
}

void PolicyRoutes::addOpenvpnRoutes()
{
    m_policy.addOpenvpnRoutes();
}

void PolicyRoutes::addTunnelRoutes(const std::string& address)
{
    if (g_context->versionType == 1)
        m_policy.kzr_addRoute_game(address);
    else
        m_policy.kzr_addRoute_net(address);
}
