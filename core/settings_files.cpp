/*
 * Reads and writes the two local settings files through platform::IniFile: version.ini in the
 * settings user folder, and one user.ini in each account's folder. The kUserKeys table ties each
 * user.ini key to a field of the global context through a FieldPointer variant, so read_key and
 * write_key need no code for any single key. load_user_ini and save_user_ini walk that table in
 * order and use the account name as the ini section. The password row is special: save_user_ini
 * writes it through stored_password, and load_user_ini passes the text it read through
 * remembered_password afterwards. Every account name is checked by is_valid_account_name before a
 * user.ini path is built from it.
 */
#include "core/settings_files.h"

#include "core/edition.h"
#include "core/kzr_global_context.h"
#include "core/kzr_log.h"
#include "core/password_vault.h"
#include "platform/ini_file.h"
#include "platform/program_folder.h"

#include <filesystem>
#include <strings.h>
#include <variant>

namespace {

// save_user_ini compares each row's name with this text to find the password row. It must equal
// that row's name exactly; otherwise write_key would write the context's password field as it
// stands.
constexpr std::string_view kPasswordKey = "login.password";

using FieldPointer = std::variant<std::string*, int32_t*, uint8_t*, bool*>;
using Fallback = std::variant<const char*, int32_t, bool>;

// One key of user.ini: its name as read, its name as written (three differ in
// letter case only, which names the same key), its field and its default.
struct UserKey {
    const char* name;
    const char* written_as;
    // Returns the address of the member in whichever context it is given, so one static table
    // serves any Tglobal_context.
    FieldPointer (*field)(Tglobal_context&);
    // The alternative held must suit the field. A string field needs const char*, an int32_t or
    // uint8_t field needs int32_t or bool, and a bool field needs bool; read_key's std::get throws
    // std::bad_variant_access on a mismatch.
    Fallback fallback;
};

// A captureless lambda converts to the table's plain function pointer. The type of &c.member picks
// the variant alternative, so a member's type decides how it is read and written.
#define FIELD(member) [](Tglobal_context& c) -> FieldPointer { return &c.member; }

// Keys are read and written in this order. Three rows differ between name and written_as in letter
// case only.
const UserKey kUserKeys[] = {
    {"login.account", "login.account", FIELD(account), ""},
    {"login.password", "login.password", FIELD(password), ""},
    {"login.remember", "login.remember", FIELD(remember), false},
    {"login.lastloginserv", "login.lastloginserv", FIELD(lastloginserv), ""},
    {"server.auto", "server.auto", FIELD(servauto), true},
    {"server.servid", "server.servid", FIELD(servid), 0},
    {"server.servname", "server.servname", FIELD(servname), "自动"},
    {"server.servip", "server.servip", FIELD(servip), kDefaultNodeAddress},
    {"server.servpay", "server.servpay", FIELD(servpay), "免费"},
    {"server.servpay_1", "server.servpay_1", FIELD(servpay_1), 0},
    {"server.localnet", "server.localnet", FIELD(localnet), "自动"},
    {"server.localnet_1", "server.localnet_1", FIELD(localnet_1), 0},
    {"server.serverType", "server.serverType", FIELD(serverType), ""},
    {"server.serverTypeParent", "server.serverTypeParent", FIELD(serverTypeParent), ""},
    {"dial.auto", "dial.auto", FIELD(dialAuto), true},
    {"dial.dial", "dial.dial", FIELD(dial), 1},
    {"dial.dialname", "dial.dialname", FIELD(dialname), "自动"},
    {"proxy.active", "proxy.active", FIELD(proxyActive), false},
    {"server.servarea", "server.servarea", FIELD(servarea), 1},
    {"game.id", "game.id", FIELD(gameId), 0},
    {"game.type", "game.type", FIELD(gameType), "net|"},
    {"game.name", "game.Name", FIELD(gameName), ""},
    {"serverGame.serverName", "serverGame.serverName", FIELD(serverGame.serverName), "自动"},
    {"serverGame.serverId", "serverGame.serverId", FIELD(serverGame.serverId), 0},
    {"serverGame.serverIp", "serverGame.serverIp", FIELD(serverGame.serverIp), ""},
    {"serverGame.dialName", "serverGame.dialname", FIELD(serverGame.dialName), "自动"},
    {"serverGame.dial", "serverGame.dial", FIELD(serverGame.dial), 1},
    {"serverGame.dialAuto", "serverGame.dialAuto", FIELD(serverGame.dialAuto), true},
    {"serverGame.gameName", "serverGame.gameName", FIELD(serverGame.gameName), "请选择游戏"},
    {"serverGame.gameId", "serverGame.gameId", FIELD(serverGame.gameId), 0},
    {"serverGame.localNet_1", "serverGame.localNet_1", FIELD(serverGame.localNet_1), 0},
    {"serverGame.localNet", "serverGame.localNet", FIELD(serverGame.localNet), "自动"},
    {"servernet.serverName", "servernet.serverName", FIELD(servernet.serverName), "自动"},
    {"servernet.serverId", "servernet.serverId", FIELD(servernet.serverId), 0},
    {"servernet.serverIp", "servernet.serverIp", FIELD(servernet.serverIp), ""},
    {"servernet.dialName", "servernet.dialname", FIELD(servernet.dialName), "自动"},
    {"servernet.dial", "servernet.dial", FIELD(servernet.dial), 1},
    {"servernet.dialAuto", "servernet.dialAuto", FIELD(servernet.dialAuto), true},
    {"servernet.localNet_1", "servernet.localNet_1", FIELD(servernet.localNet_1), 0},
    {"servernet.localNet", "servernet.localNet", FIELD(servernet.localNet), "自动"},
    {"login.version", "login.version", FIELD(versionType), 0},
    {"game.isdefine", "game.isdefine", FIELD(gameIsdefine), false},
    {"game.servIPs", "game.servIPs", FIELD(gameServIPs), ""},
    {"net.autostart", "net.autostart", FIELD(autostart), false},
    {"net.autologin", "net.autologin", FIELD(autologin), false},
    {"net.autoaccelerate", "net.autoaccelerate", FIELD(autoaccelerate), false},
};

#undef FIELD

// Merges the lambdas into one visitor, so std::visit calls the lambda whose parameter matches the
// pointer type the variant holds.
template <class... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};

// An int32_t fallback is used as it is; otherwise the fallback must be a bool, and true gives 1. A
// const char* fallback here makes std::get throw.
int32_t fallback_int(const Fallback& fallback)
{
    if (const auto* number = std::get_if<int32_t>(&fallback))
        return *number;
    return std::get<bool>(fallback) ? 1 : 0;
}

// Every field is overwritten: with the stored value, or with the row's fallback when the key is
// absent. A uint8_t field keeps only the low byte of the number read; a stored 300 becomes 44.
void read_key(const platform::IniFile& file, std::string_view section, const UserKey& key, Tglobal_context& context)
{
    std::visit(Overloaded{
                   [&](std::string* text) { *text = file.read_string(section, key.name, std::get<const char*>(key.fallback)); },
                   [&](int32_t* number) { *number = file.read_int(section, key.name, fallback_int(key.fallback)); },
                   [&](uint8_t* code) { *code = static_cast<uint8_t>(file.read_int(section, key.name, fallback_int(key.fallback))); },
                   [&](bool* flag) { *flag = file.read_bool(section, key.name, std::get<bool>(key.fallback)); },
               },
               key.field(context));
}

// Writes under written_as, not name. A uint8_t field is written as its number, and the IniFile
// write result is returned so the caller can collect failures.
bool write_key(platform::IniFile& file, std::string_view section, const UserKey& key, Tglobal_context& context)
{
    return std::visit(Overloaded{
                          [&](std::string* text) { return file.write_string(section, key.written_as, *text); },
                          [&](int32_t* number) { return file.write_int(section, key.written_as, *number); },
                          [&](uint8_t* code) { return file.write_int(section, key.written_as, *code); },
                          [&](bool* flag) { return file.write_bool(section, key.written_as, *flag); },
                      },
                      key.field(context));
}

// The password is kept only when the user asked for it, and never in the
// clear; without a usable key it is left out rather than written readable.
std::string stored_password(std::string_view account, const std::string& password, bool remember)
{
    // No password, or a user who did not ask to keep it, gives an empty value for the password
    // key.
    if (password.empty() || !remember)
        return {};
    // seal_password gives no value when it has no key; that case falls through to the log line and
    // an empty result.
    if (auto sealed = seal_password(account, password))
        return *sealed;
    log("kzr_global_context", "no password key; the password is not remembered");
    return {};
}

std::string remembered_password(std::string_view account, const std::string& stored)
{
    // Whatever cannot be opened leaves the field empty, so the context never holds the stored form
    // after a load.
    if (auto password = open_password(account, stored))
        return *password;
    log("kzr_global_context", "the stored password cannot be opened; it is dropped");
    return {};
}

bool create_folder(const std::string& path)
{
    // create_directories reports through this code instead of throwing.
    std::error_code error;
    std::filesystem::create_directories(path, error);
    // Success is judged by the folder existing afterwards. A folder that was already there counts
    // as success, and a path that exists as a plain file counts as failure.
    return std::filesystem::is_directory(path, error);
}

}  // namespace

std::string version_ini_path()
{
    return platform::user_file_path(platform::UserFileKind::settings, "user/version.ini");
}

std::string user_ini_path(std::string_view account)
{
    // The account name goes into the path unchecked; load_user_ini and save_user_ini check it
    // first.
    return platform::user_file_path(platform::UserFileKind::settings, "user/" + std::string(account) + "/user.ini");
}

bool create_account_folder(std::string_view account)
{
    return create_folder(platform::user_file_path(platform::UserFileKind::settings, "user/" + std::string(account)));
}

bool is_valid_account_name(std::string_view account)
{
    // The view's length of 3 takes in the NUL byte, which a plain literal would end at.
    if (account.empty() || account.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos)
        return false;
    // The user folder's own files, and the temporary files that replace them,
    // are no account's folder.
    for (const std::string_view reserved : {".", "..", "version.ini", "login.key", "route.journal"}) {
        // A whole-name match that ignores case: "Version.INI" is refused.
        const bool same = account.size() == reserved.size() && strncasecmp(account.data(), reserved.data(), reserved.size()) == 0;
        // A reserved name followed by a dot and more, such as "login.key.tmp", is refused too.
        // Names that begin with a dot are left out of this test, so ".profile" passes.
        const bool temporary = account.size() > reserved.size() && account[reserved.size()] == '.'
            && strncasecmp(account.data(), reserved.data(), reserved.size()) == 0 && reserved.front() != '.';
        if (same || temporary)
            return false;
    }
    return true;
}

int load_version_ini()
{
    const platform::IniFile file(version_ini_path());
    // Missing keys give kNetworkEditionVersion and 0; the type is kept as one byte, like the
    // uint8_t rows of user.ini.
    g_context->versionName = file.read_string("version", "versionName", kNetworkEditionVersion);
    g_context->versionType = static_cast<uint8_t>(file.read_int("version", "versionType", 0));
    return 1;
}

bool save_version_ini()
{
    // version.ini lives inside user/, so that folder has to exist before save() can create the
    // file.
    if (!create_folder(platform::user_file_path(platform::UserFileKind::settings, "user")))
        return false;
    platform::IniFile file(version_ini_path());
    file.write_int("version", "versionType", g_context->versionType);
    file.write_string("version", "versionName", g_context->versionName);
    return file.save();
}

int load_user_ini(std::string_view account)
{
    const bool valid = is_valid_account_name(account);
    // A refused name reads as a missing file: every field takes its default.
    const platform::IniFile file(valid ? user_ini_path(account) : std::string());
    // The whole table is read each time, so no field keeps a value from an account loaded earlier.
    for (const UserKey& key : kUserKeys)
        read_key(file, account, key, *g_context);
    // At this point the password field holds the stored text just read; it is replaced by its
    // opened form.
    g_context->password = remembered_password(account, g_context->password);
    return valid ? 1 : 0;
}

bool save_user_ini(std::string_view account)
{
    if (!is_valid_account_name(account)) {
        log("kzr_global_context", "refused account name; user.ini not written");
        return false;
    }
    if (!create_account_folder(account))
        return false;
    platform::IniFile file(user_ini_path(account));
    bool written = true;
    // The password row takes g_context->password and remember as they stand at save time.
    for (const UserKey& key : kUserKeys) {
        // A const char* compared with a string_view compares contents, not addresses.
        if (key.name == kPasswordKey)
            written &= file.write_string(account, key.written_as, stored_password(account, g_context->password, g_context->remember));
        else
            written &= write_key(file, account, key, *g_context);
    }
    // A value that cannot be written leaves the old file as it was.
    return written && file.save();
}
