// Routes each HTTP request of the service: POSTs to the three action
// resources go to the actions, GETs to the web pages; every request is logged
// with its peer and result, passwords masked.
#pragma once

#include "peers/validation-service/actions.h"
#include "peers/validation-service/http_server.h"
#include "peers/validation-service/web_pages.h"

namespace validation {

class ServiceRouter {
public:
    ServiceRouter(const Actions& actions, const WebPages& pages)
        : m_actions(actions)
        , m_pages(pages) {}

    HttpReply answer(const HttpRequest& request) const;
    // The answer when the service is too busy to take `request` now: for an
    // action, a refusal the client shows; for anything else, 503.
    static HttpReply busy(const HttpRequest& request);

private:
    HttpReply answer_action(const HttpRequest& request) const;

    const Actions& m_actions;
    const WebPages& m_pages;
};

}  // namespace validation
