// The pages of the service's web site and forum that the client opens in the
// user's browser: the home page, free registration, the account and renewal
// page, the help page and forum threads. Every value echoed is HTML-escaped.
#pragma once

#include "peers/validation-service/http_server.h"
#include "peers/validation-service/service_config.h"
#include "peers/validation-service/service_database.h"

#include <optional>
#include <string>
#include <string_view>

namespace validation {

class WebPages {
public:
    WebPages(const ServiceConfig& config, ServiceDatabase& database);

    // Whether `path` (below the root, no leading '/') is a page of the site.
    static bool serves(std::string_view path);
    // nullopt when the site has no such page.
    std::optional<HttpReply> page(std::string_view path, std::string_view raw_query) const;

private:
    struct Route;  // a path and the page that answers it
    static const Route* find_route(std::string_view path);

    HttpReply home(std::string_view raw_query) const;
    HttpReply advert(std::string_view raw_query) const;
    HttpReply registration(std::string_view raw_query) const;
    HttpReply account(std::string_view raw_query) const;
    HttpReply help(std::string_view raw_query) const;
    HttpReply forum_thread(std::string_view raw_query) const;
    HttpReply html(int status, std::string_view title, const std::string& body) const;

    const ServiceConfig& m_config;
    ServiceDatabase& m_database;
};

std::string html_escape(std::string_view text);

// The decoded value of `key` in a query string; texts that are not UTF-8 are read as GBK.
std::optional<std::string> query_value(std::string_view raw_query, std::string_view key);

}  // namespace validation
