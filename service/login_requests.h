// The requests by which the client identifies itself and its user to the
// service: the address query, the login, the VPN login before every dial and
// the hang-up reports, with the machine facts they carry.
#pragma once

#include "libs/kzr_portal/kzr_portal.h"

#include <string>
#include <string_view>

struct Tproto_http;

inline constexpr const char* kValidateResource = "kzr_validate/server";
inline constexpr int32_t kServicePort = 80;
inline constexpr const char* kProtocolTag = "APP1";

std::string get_disk_serial();
std::string get_mac_text();
// The last IPv4 address of the local host name; a single space when it does not resolve.
std::string get_lan_ip();
// The disk serial, or the hardware address when the serial is blank.
std::string machine_identifier();
std::string machine_identifier_from(std::string_view disk_serial, std::string_view hardware_address);

// One LocalIp request to one host. True with `address` set (empty when the
// service's reply refused) when the library read a reply.
bool query_local_ip(const std::string& host, std::string& address);
// LocalIp over the validation servers of `file_name`, in order.
bool find_local_ip(const std::string& file_name, std::string& host, std::string& address);

// A login reply record with its text buffers.
struct LoginReplyRecord {
    LoginReplyRecord();
    LoginReplyRecord(const LoginReplyRecord&) = delete;
    LoginReplyRecord& operator=(const LoginReplyRecord&) = delete;

    char ut[KZR_LOGIN_UT_SIZE] = {};
    char msg[KZR_LOGIN_MSG_SIZE] = {};
    char ed[KZR_LOGIN_ED_SIZE] = {};
    char end_bind[KZR_LOGIN_ENDBIND_SIZE] = {};
    Tlogin_reply reply{};
};

enum LoginResult : int { kLoginRefused = 0,
                         kLoginAccepted = 1,
                         kLoginUnreachable = 2 };

// Logs in over the validation servers of `file_name`; `host` gets each address
// tried. The first server that answers decides.
int service_login(const std::string& file_name, const std::string& account, const std::string& password,
                  LoginReplyRecord& reply, std::string& host, const std::string& version, const std::string& lan_ip);

// The account fields of an accepted login into the context.
void copy_login_reply(const Tlogin_reply& reply);

// Asks the session's server whether the chosen node may be dialled. On
// refusal `message` becomes the service's reason; when the service cannot be
// asked it keeps the caller's default.
bool service_vpn_login(std::string& message);

bool check_hangup_link(Tproto_http& object, const std::string& account, const std::string& password, int hangup_type,
                       int client_version, int link_type, const std::string& server_ip);
void check_hangup_link_msg(Tproto_http& object, const std::string& account, const std::string& password,
                           std::string& user_message, int hangup_type, int client_version, int link_type,
                           const std::string& server_ip);
