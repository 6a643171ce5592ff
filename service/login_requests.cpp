/*
 * Builds and sends the requests by which the client identifies itself and its user: the
 * local-address query, the login, the VPN login and the hang-up reports. The login, LocalIp and
 * VPN login requests go through exports bound from the portal library. Each gets a GBK form body
 * and a length that counts the terminating zero. The hang-up reports instead post over the
 * object's HttpClient, whose address comes from service_url, and parse a ServiceReply. The login
 * and LocalIp requests walk the validation servers of a file through try_validation_servers, with
 * a callback for each candidate server.
 */
#include "service/login_requests.h"

#include "core/edition.h"
#include "core/kzr_global_context.h"
#include "core/kzr_log.h"
#include "core/library_units.h"
#include "platform/adapters.h"
#include "platform/gbk.h"
#include "platform/machine.h"
#include "platform/text.h"
#include "service/form_text.h"
#include "service/proto_http.h"
#include "service/server_hosts.h"
#include "service/service_reply.h"

#include <algorithm>
#include <cctype>

namespace {

std::string lower_case(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string utf8_of(const char* gbk)
{
    return platform::gbk_to_utf8(gbk).value_or(std::string());
}

// The body as the library sends it: the text and its terminating zero.
int32_t length_with_zero(const std::string& text)
{
    // "abc" is sent with a length of 4, counting the zero that c_str() places after the text.
    return static_cast<int32_t>(text.size() + 1);
}

// Posts a program-side request and parses its reply.
std::optional<ServiceReply> post_form(Tproto_http& object, const std::string& form)
{
    std::string reply;
    std::string error;
    // A missing client counts as a failed post, so the caller gets nullopt in either case; the
    // error text is not passed on.
    if (!object.http || !http_post(*object.http, service_url(object, kValidateResource), form, reply, error))
        return std::nullopt;
    return ServiceReply::parse(reply);
}

std::optional<std::string> hangup_form(const std::string& account, const std::string& password, int hangup_type,
                                       int client_version, int link_type, const std::string& server_ip)
{
    // Numbers travel as decimal text: a link type of 3 is sent as "3".
    const std::string link = std::to_string(link_type);
    const std::string version = std::to_string(client_version);
    const std::string hangup = std::to_string(hangup_type);
    return form_text("CheckHangUpLink", {{"usr", account}, {"pwd", password}, {"serverip", server_ip}, {"linktype", link}, {"clientversion", version}, {"hanguptype", hangup}});
}

}  // namespace

std::string get_disk_serial()
{
    return platform::first_disk_serial();
}

std::string get_mac_text()
{
    return platform::first_hardware_address();
}

// The last IPv4 address of the network adapters; loopback is no local
// network. A space when there is none.
std::string get_lan_ip()
{
    std::vector<platform::Adapter> adapters;
    // Starts as a single space, which is what comes back when the adapters cannot be read or hold
    // no address outside 127.x.
    std::string last = " ";
    if (platform::adapters_read(adapters) != 0)
        return last;
    for (const platform::Adapter& adapter : adapters)
        for (const std::string& address : adapter.addresses)
            if (!address.starts_with("127."))
                last = address;
    return last;
}

std::string machine_identifier_from(std::string_view disk_serial, std::string_view hardware_address)
{
    const std::string serial = platform::trimmed(disk_serial);
    // A serial of only spaces trims to empty, and the trimmed hardware address is used instead.
    return serial.empty() ? platform::trimmed(hardware_address) : serial;
}

std::string machine_identifier()
{
    return machine_identifier_from(get_disk_serial(), get_mac_text());
}

bool query_local_ip(const std::string& host, std::string& address)
{
    auto* query = BOUND_EXPORT(kzr_portal_library(), get_local_ip_from_service);
    // A null export means the library does not provide the function, so no request is made.
    if (!query)
        return false;
    const std::string body = "act=LocalIp";
    // Zeroed so that `address` ends up empty when nothing is written into the buffer.
    char ip[KZR_LOCAL_IP_SIZE] = {};
    if (query(host.c_str(), kValidateResource, kServicePort, kProtocolTag, body.c_str(), length_with_zero(body), ip) != 0)
        return false;
    address = ip;
    return true;
}

bool find_local_ip(const std::string& file_name, std::string& host, std::string& address)
{
    return try_validation_servers(file_name, host, [&](const std::string& candidate) {
        return query_local_ip(candidate, address);
    });
}

LoginReplyRecord::LoginReplyRecord()
{
    // Points the reply's text fields at this record's own buffers. This is why copying is deleted:
    // a copy would still point at the source's buffers.
    reply.ut = ut;
    reply.msg = msg;
    reply.ed = ed;
    reply.endBind = end_bind;
}

int service_login(const std::string& file_name, const std::string& account, const std::string& password,
                  LoginReplyRecord& reply, std::string& host, const std::string& version, const std::string& lan_ip)
{
    auto* verify = BOUND_EXPORT(kzr_portal_library(), get_verification_from_service);
    // The result stays refused when no server is tried. Each try first sets unreachable, so a run
    // in which every server fails to answer ends unreachable.
    int result = kLoginRefused;
    try_validation_servers(file_name, host, [&](const std::string& address) {
        result = kLoginUnreachable;
        // The version is lower-cased, and the machine identifier is read anew for each server
        // tried.
        const auto form = form_text("Login", {{"usr", account}, {"pwd", password}, {"ver", lower_case(version)}, {"diskBind", machine_identifier()}, {"lanIp", lan_ip}});
        if (!form) {
            // Nothing that the service could match: the same as a refusal.
            log("kzr_login", "the account or password has no GBK form");
            result = kLoginRefused;
            // Returning true ends the attempt here, since a form that cannot be built would fail
            // the same way for every server.
            return true;
        }
        if (!verify || verify(address.c_str(), kValidateResource, kServicePort, kProtocolTag, form->c_str(), length_with_zero(*form), &reply.reply) != 0)
            return false;
        // Only err == 1 accepts the login; any other value from the service counts as a refusal.
        result = reply.reply.err == 1 ? kLoginAccepted : kLoginRefused;
        return true;
    });
    return result;
}

void copy_login_reply(const Tlogin_reply& reply)
{
    Tglobal_context& c = *g_context;
    // The texts arrive in GBK; any text that does not convert becomes empty through utf8_of.
    c.userTypeName = utf8_of(reply.ut);
    c.endDate = utf8_of(reply.ed);
    c.expired = reply.expired != 0;
    c.userType = reply.usepay;
    c.bindUnvalide = static_cast<uint8_t>(reply.bindUnvalide);
    c.endBind = utf8_of(reply.endBind);
    c.haveTime = reply.haveTime;
}

bool service_vpn_login(std::string& message)
{
    const Tglobal_context& c = *g_context;
    // Runs on the connect worker, which leaves the context to the window's
    // thread: an address not known yet is looked up for this login only.
    const std::string lan_ip = platform::trimmed(c.lanIp).empty() ? get_lan_ip() : c.lanIp;
    // The client type is "1" for the network edition and "2" for every other edition.
    const std::string client_type = active_edition() == Edition::network ? "1" : "2";
    const auto form = form_text("VPNLogin", {{"usr", c.account}, {"pw", c.password}, {"vpnServerIp", c.servip}, {"vpnType", "1"}, {"clientVersion", c.versionName}, {"clientType", client_type}, {"disksn", machine_identifier()}, {"game", ""}, {"lanIp", platform::trimmed(lan_ip)}});
    auto* vpn_login = BOUND_EXPORT(kzr_portal_library(), get_loginvpn_from_service);
    if (!form || !vpn_login)
        return false;
    int32_t code = 0;
    char reply_message[KZR_VPN_MSG_SIZE] = {};
    // The request goes to loginServer, the validation server recorded when the login outcome was
    // taken.
    if (vpn_login(c.loginServer.c_str(), kValidateResource, kServicePort, kProtocolTag, form->c_str(),
                  length_with_zero(*form), &code, reply_message)
        != 0)
        return false;
    // This line is reached only when the call succeeded, so on failure `message` keeps whatever
    // the caller put in it.
    message = platform::trimmed(utf8_of(reply_message));
    // Code 1 allows the dial; the message is set whether or not it does.
    return code == 1;
}

bool check_hangup_link(Tproto_http& object, const std::string& account, const std::string& password, int hangup_type,
                       int client_version, int link_type, const std::string& server_ip)
{
    const auto form = hangup_form(account, password, hangup_type, client_version, link_type, server_ip);
    const auto reply = form ? post_form(object, *form) : std::nullopt;
    if (!reply)
        return false;
    log("kzr_login", "CheckHangUpLink: " + reply->text("msg"));
    // The message is logged whatever the outcome; only err == 1 counts as a pass.
    return reply->err() == 1;
}

void check_hangup_link_msg(Tproto_http& object, const std::string& account, const std::string& password,
                           std::string& user_message, int hangup_type, int client_version, int link_type,
                           const std::string& server_ip)
{
    const auto form = hangup_form(account, password, hangup_type, client_version, link_type, server_ip);
    // On any failure, user_message is left as the caller set it.
    if (const auto reply = form ? post_form(object, *form) : std::nullopt)
        user_message = reply->text("usermsg");
}
