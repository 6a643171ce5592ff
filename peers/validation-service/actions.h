// The actions of the service. Each takes the decoded form of one request and
// gives the JSON object to send back: "err" 1 with the action's keys when it
// succeeds, "err" 0 with a "msg" for the user when it does not.
#pragma once

#include "peers/validation-service/service_config.h"
#include "peers/validation-service/service_database.h"
#include "peers/validation-service/wire_codec.h"

#include <QJsonObject>

#include <string>
#include <string_view>

namespace validation {

// The resources the client posts to.
inline constexpr std::string_view kAccountResource = "kzr_validate/server";
inline constexpr std::string_view kListResource = "net_data/server";
inline constexpr std::string_view kGameResource = "game_data/server";

bool is_action_resource(std::string_view path);

// What one UploadGame request may carry, and what one client address may
// report within an hour; more is refused, so that no client can fill the disk.
inline constexpr size_t kMaxRoutesPerUpload = 2000;
inline constexpr size_t kMaxRoutesPerReporterHour = 20000;

class Actions {
public:
    Actions(const ServiceConfig& config, ServiceDatabase& database);

    // `peer` is the client's address as the connection shows it.
    QJsonObject run(std::string_view resource, const Form& form, const std::string& peer) const;

private:
    struct Call;  // one request: its fields and its peer

    QJsonObject local_ip(const Call& call) const;
    QJsonObject login(const Call& call) const;
    QJsonObject vpn_login(const Call& call) const;
    QJsonObject check_hang_up_link(const Call& call) const;
    QJsonObject title_message(const Call& call) const;
    QJsonObject server_list(const Call& call) const;
    QJsonObject server_types(const Call& call) const;
    QJsonObject upload_game(const Call& call) const;

    const ServiceConfig& m_config;
    ServiceDatabase& m_database;
    QJsonObject m_net_document;
    QJsonObject m_game_document;
    QJsonObject m_type_document;
};

// The request for the log: the action and its known fields, passwords as "***";
// fields the action does not take are named without their values.
std::string describe_request(const Form& form);

// {"err":0,"msg":msg}
QJsonObject refusal(std::string_view msg);

}  // namespace validation
