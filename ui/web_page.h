// Web pages of the service, opened in the user's browser.
#pragma once

#include <functional>
#include <string>

class QWidget;

// Opens `url` with the desktop's handler. Where none can be started (no
// xdg-open installed), a message box over `owner` says so and names the page
// without its query (the account's details are no business of the box).
void open_web_page(QWidget* owner, const std::string& url);

// What hands a page to the desktop (true when it could); the window tests put
// their own in its place. An empty one sets the desktop's back.
using PageOpener = std::function<bool(const std::string& url)>;
PageOpener set_page_opener(PageOpener opener);
