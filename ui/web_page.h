// Web pages of the service, opened in the user's browser.
#pragma once

#include <string>

class QWidget;

// Opens `url` with the desktop's handler. Where none can be started (no
// xdg-open installed), a message box over `owner` says so and names the page
// without its query, which may carry the account's password.
void open_web_page(QWidget* owner, const std::string& url);
