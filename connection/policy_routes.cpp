/*
 * Forwards each ConnectionRoutes request to the route policy. Removal goes to the route journal's
 * undo of the connection instead.
 */
#include "connection/policy_routes.h"

#include "core/edition.h"
#include "core/kzr_global_context.h"
#include "routes/route_journal.h"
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
    // The active edition picks which of the policy's two route calls the tunnel address gets.
    if (active_edition() == Edition::game)
        m_policy.kzr_addRoute_game(address);
    else
        m_policy.kzr_addRoute_net(address);
}

void PolicyRoutes::addLearnedRoute(const std::string& address, const std::string& gateway)
{
    // The single address is wrapped in a one-entry list.
    m_policy.addGameRoute({address}, gateway);
}

void PolicyRoutes::removeConnectionRoutes()
{
    route_journal().undoConnection();
}
