// A small validation service for one test: a configuration with a few
// accounts and nodes, a database in a throw-away folder, and the router that
// answers exactly as the running service does. Requests are built the way the
// client builds them: GBK form, percent-encoded values, trailing NUL, zlib.
#pragma once

#include "peers/validation-service/actions.h"
#include "peers/validation-service/service_router.h"
#include "peers/validation-service/web_pages.h"
#include "support/temp_program_folder.h"

#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

using FormFields = std::vector<std::pair<std::string, std::string>>;

// Passwords of the fixture's accounts; "paid" holds characters that split a form.
inline const std::string kPaidPassword = "secret&=pw 1";
inline const std::string kOtherPassword = "pass123";

std::string gbk(std::string_view utf8);
// A libsodium hash with the smallest limits, so tests stay fast.
std::string quick_hash(std::string_view password);
// The form text the client sends: GBK, values percent-encoded as an HTML form does.
std::string encode_form(const FormFields& fields);
// The POST body for `fields`: the form text with its NUL, compressed.
std::string request_body(const FormFields& fields);
// The JSON object inside a reply body; empty when the body is not a GBK JSON zlib stream.
QJsonObject reply_object(const std::string& body);

// The fixture's configuration: accounts paid (type 1), trial (0, running),
// trial_over, expired (1), vip (200) and 张三 (3); net nodes 上海电信1
// (10.61.2.11, types 0-3) and 北京双线 (10.61.1.12 and 10.61.2.12, VIP only);
// game node 上海电信游戏1 (10.61.2.111, types 0-1).
QJsonObject fixture_config();

class ServiceTest : public ::testing::Test {
protected:
    ServiceTest();

    // The reply to a POST of `fields` to `resource` from `peer`, as the router answers it.
    QJsonObject post(std::string_view resource, const FormFields& fields, std::string peer = kPeer);
    validation::HttpReply request(std::string method, std::string path, std::string body, std::string query = {},
                                  std::string peer = kPeer);

    static constexpr const char* kPeer = "10.61.9.9";

    TempProgramFolder folder;
    std::string database_path;
    validation::ServiceConfig config;
    std::unique_ptr<validation::ServiceDatabase> database;
    std::unique_ptr<validation::Actions> actions;
    std::unique_ptr<validation::WebPages> pages;
    std::unique_ptr<validation::ServiceRouter> router;
};
