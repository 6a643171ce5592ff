/*
 * Runs a login apart from the global context and applies its outcome afterwards. Also keeps the
 * list of accounts in login.ini under the user's settings files. attempt_login only builds a
 * LoginAttempt; take_login_attempt must follow on the context's thread to store the server, the
 * address and an accepted reply.
 */
#include "service/login_session.h"

#include "core/kzr_global_context.h"
#include "platform/ini_file.h"
#include "platform/program_folder.h"
#include "platform/text.h"
#include "service/server_hosts.h"

namespace {

std::string login_list_path()
{
    return platform::user_file_path(platform::UserFileKind::settings, kLoginListFile);
}

}  // namespace

LoginAttempt attempt_login(const std::string& account, const std::string& password, const std::string& lan_ip)
{
    LoginAttempt attempt;
    // A blank address is looked up here. It is stored as found but sent trimmed, so the single
    // space of a failed lookup goes out as an empty value.
    attempt.lan_ip = platform::trimmed(lan_ip).empty() ? get_lan_ip() : lan_ip;
    attempt.result = service_login(kLoginUrlFile, account, password, *attempt.reply, attempt.host, kLoginVersionText,
                                   platform::trimmed(attempt.lan_ip));
    return attempt;
}

void take_login_attempt(const LoginAttempt& attempt)
{
    g_context->lanIp = attempt.lan_ip;
    g_context->loginServer = attempt.host;
    // A refused or unreachable login still records the server and the address, but leaves the
    // account fields as they were.
    if (attempt.result == kLoginAccepted)
        copy_login_reply(attempt.reply->reply);
}

std::vector<std::string> login_list_accounts()
{
    const platform::IniFile file(login_list_path());
    std::vector<std::string> accounts;
    for (const std::string& key : file.key_names("userlist"))
        accounts.push_back(file.read_string("userlist", key, ""));
    return accounts;
}

std::string login_last_user()
{
    return platform::IniFile(login_list_path()).read_string("lastuser", "user", "");
}

bool save_login_list(const std::vector<std::string>& entries, const std::string& typed)
{
    platform::IniFile file(login_list_path());
    for (const std::string& entry : entries)
        file.write_string("userlist", entry, entry);
    // The typed account is written after the listed entries, as both key and value, and then also
    // becomes the last user.
    file.write_string("userlist", typed, typed);
    file.write_string("lastuser", "user", typed);
    return file.save();
}
