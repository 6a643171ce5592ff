// What the main window shows, computed from the global context without
// widgets: the selection and account labels of both panels, the account-type
// text, the login pop-up's text, the connect-button looks and the service's
// web pages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The account-type text of `userType`; other codes leave `text` unchanged.
void returnusertype(int32_t userType, std::string& text);

struct AccountTexts {
    std::string account;
    std::string userType;
    std::string endTime;
    std::string localIp;
};
AccountTexts account_texts();

// Network panel: line, node and dial mode (after the stored dial mode has been applied).
struct NetPanelTexts {
    std::string line;
    std::string node;
    std::string dial;
};
NetPanelTexts net_panel_texts();

// Game panel: line, game, node and dial mode (after the stored dial mode has been applied).
struct GamePanelTexts {
    std::string line;
    std::string game;
    std::string node;
    std::string dial;
};
GamePanelTexts game_panel_texts();

inline constexpr const char* kNoGameChosen = "请选择游戏";

// The text of the login pop-up for the account.
std::string popup_text();

// One look of the connect button, the run picture and the tray balloon.
struct ConnectVisual {
    int first_button_image;  // first of the four button images; -1 keeps the button
    int run_picture;         // -1 keeps the run picture
    std::string balloon;     // empty: no balloon
};
// The look of visual code 0 to 6; nullopt for any other code.
std::optional<ConnectVisual> connect_visual(int code);

// The service's pages the main window opens.
enum class MainPage {
    site_root,
    video_help,
    forum_root,
    support_thread,
    beginners_guide,
    complaints,
    advert,
    forum_login,
};
std::string main_page_url(MainPage page);

// Whether a link from the service names a web page (http or https), the only
// kind handed to the desktop; files and programs are not.
bool is_web_page(const std::string& link);

// The form the forum login posts ("username", "password"), URL-encoded.
std::string forum_login_form(const std::string& account, const std::string& password);
