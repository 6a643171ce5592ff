/*
 * Keeps one replaceable page opener and falls back to an information box when it fails.
 */
#include "ui/web_page.h"

#include "platform/process.h"
#include "ui/message_box.h"

#include <QUrl>

namespace {

// A function-local static, so the desktop opener is installed on first use.
PageOpener& page_opener()
{
    static PageOpener opener = platform::open_with_desktop;
    return opener;
}

}  // namespace

void open_web_page(QWidget* owner, const std::string& url)
{
    if (page_opener()(url))
        return;
    // Query and user info are stripped from the shown address; scheme, host and path remain.
    const QString page = QUrl(QString::fromStdString(url)).toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo);
    show_information(owner, QStringLiteral("提示"),
                     QStringLiteral("无法打开网页：本机没有可以打开网页的程序。\n请在浏览器中访问：") + page);
}

PageOpener set_page_opener(PageOpener opener)
{
    // The caller gets back the previous opener so that it can restore it later.
    PageOpener previous = std::move(page_opener());
    page_opener() = opener ? std::move(opener) : PageOpener(platform::open_with_desktop);
    return previous;
}
