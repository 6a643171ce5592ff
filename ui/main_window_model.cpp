/*
 * Turns the global context into the texts and choices the main window displays, so windows get
 * their labels without reading the context. The account and panel texts pick automatic or chosen
 * values from context flags. popup_text() builds one of three messages, and connect_visual() maps
 * a visual code to a button, a picture and a balloon. main_page_url() resolves pages against the
 * web site or a configured forum. The text functions and the start balloon read *g_context without
 * a null check, so it must be set before they run.
 */
#include "ui/main_window_model.h"

#include "core/kzr_global_context.h"
#include "core/program_settings.h"
#include "servers/line_detection.h"

#include <QUrl>

namespace {

constexpr const char* kAutomatic = "自动";
constexpr const char* kStarted = "加速器开启！\r\n";
constexpr const char* kStopped = "加速器已停止！";

std::string line_name(uint8_t line)
{
    std::string text;
    net2str(line, text);
    return text;
}

std::string started_balloon()
{
    // The started text, its line break, then the node name and its pay text joined by '|'.
    return kStarted + g_context->servname + "|" + g_context->servpay;
}

// The forum's pages; without a forum setting the forum is the web site.
std::string forum_page(const std::string& page)
{
    std::string forum = program_setting("service", "forum", "");
    if (forum.empty())
        return web_site_page(page);
    // A missing slash is added, so a forum setting ending in "bbs" yields "bbs/postlogin.php".
    if (!forum.ends_with('/'))
        forum += '/';
    return forum + page;
}

}  // namespace

void returnusertype(int32_t userType, std::string& text)
{
    switch (userType) {
    case 0: text = "试用用户"; break;
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    // Codes 1 to 5 and 300 share one paid-user text.
    case 300: text = "付费用户"; break;
    case 200: text = "VIP贵宾用户"; break;
    case 400: text = "网吧用户"; break;
    default: break;
    }
}

AccountTexts account_texts()
{
    const Tglobal_context& c = *g_context;
    // The end time is the binding's end while bindUnvalide is set, otherwise the account's end
    // date. The type starts empty and stays empty for an unknown code.
    AccountTexts texts{c.account, {}, c.bindUnvalide ? c.endBind : c.endDate, c.localIp};
    returnusertype(c.userType, texts.userType);
    return texts;
}

NetPanelTexts net_panel_texts()
{
    const Tglobal_context& c = *g_context;
    return {line_name(c.localnet_1), c.servauto ? kAutomatic : c.servname, c.dialAuto ? kAutomatic : c.dialname};
}

GamePanelTexts game_panel_texts()
{
    const Tglobal_context& c = *g_context;
    // A game counts as chosen when its id is nonzero or gameIsdefine is set. The line shows
    // automatic only while localnet_1 equals lnauto.
    const bool game_chosen = c.gameId != 0 || c.gameIsdefine;
    return {c.localnet_1 != lnauto ? c.localnet : kAutomatic, game_chosen ? c.gameName : kNoGameChosen,
            c.servid != 0 ? c.servname : kAutomatic, c.dial != 0 ? c.dialname : kAutomatic};
}

std::string popup_text()
{
    const Tglobal_context& c = *g_context;
    std::string type;
    constexpr const char* kDetails = "\r\n点击查看详情。";
    // There are three messages. A trial account with bindUnvalide set gets its remaining days. Any
    // other account type gets the service's title message. A plain trial account is told its trial
    // is over. All end with the details line and break lines with \r\n, which the popup strips.
    if (c.userType == 0 && c.bindUnvalide) {
        returnusertype(c.userType, type);
        return "用户名：" + c.account + "   用户类型：" + type + "\r\n剩余天数：" + std::to_string(c.haveTime)
            + "天！\r\n\r\n\r\n" + c.titleMsg + kDetails;
    }
    if (c.userType != 0) {
        returnusertype(c.userType, type);
        return "用户名：" + c.account + "   用户类型：" + type + "\r\n\r\n\r\n" + c.titleMsg + kDetails;
    }
    returnusertype(0, type);
    return "用户名：" + c.account + "   用户类型：" + type
        + "\r\n\r\n\r\n你是免费用户，您的试用时间已经到期，请充值成为付费用户后再登录" + kDetails;
}

std::optional<ConnectVisual> connect_visual(int code)
{
    switch (code) {
    // Codes 2 and 5 carry the started balloon and codes 0 and 6 the stopped one; codes 1, 3 and 4
    // show no balloon.
    case 0: return ConnectVisual{0, 0, kStopped};
    case 1: return ConnectVisual{-1, 1, {}};
    case 2: return ConnectVisual{4, 2, started_balloon()};
    case 3: return ConnectVisual{0, -1, {}};
    case 4: return ConnectVisual{8, -1, {}};
    case 5: return ConnectVisual{12, 2, started_balloon()};
    case 6: return ConnectVisual{8, 0, kStopped};
    default: return std::nullopt;
    }
}

std::string main_page_url(MainPage page)
{
    switch (page) {
    case MainPage::site_root: return web_site_page("");
    case MainPage::video_help: return web_site_page("GameSpeedVideo.aspx");
    case MainPage::forum_root: return forum_page("");
    case MainPage::support_thread: return forum_page("redirect.php?tid=8796&goto=lastpost");
    case MainPage::beginners_guide: return forum_page("redirect.php?tid=8800&goto=lastpost");
    case MainPage::complaints: return forum_page("redirect.php?tid=8799&goto=lastpost");
    case MainPage::advert: return web_site_page("ad/51/index.html");
    case MainPage::forum_login: return forum_page("postlogin.php");
    }
    // Reached only for a value outside the enumerators, which gives an empty URL.
    return {};
}

bool is_web_page(const std::string& link)
{
    const QUrl url(QString::fromStdString(link), QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty()
        && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

std::string forum_login_form(const std::string& account, const std::string& password)
{
    // Everything but the unreserved characters is escaped, so "&", "=", "+" and "%" stay inside their value.
    const auto encoded = [](const std::string& value) {
        return QUrl::toPercentEncoding(QString::fromStdString(value)).toStdString();
    };
    // E.g. the account "a&b" becomes "a%26b", so the form still has exactly two fields.
    return "username=" + encoded(account) + "&password=" + encoded(password);
}
