/*
 * Shows the about box. The constructor sets fonts, link behaviour and positions once, and every
 * show reloads the skin and fills the title, version and site link from the global context, so a
 * change of edition or skin appears the next time the box opens. The site link and the OK button
 * are the only actions: the link opens the site's page and the button accepts.
 */
#include "ui/ui_about.h"

#include "core/edition.h"
#include "core/kzr_global_context.h"
#include "core/program_settings.h"
#include "ui/picture_button.h"
#include "ui/skin.h"
#include "ui/skin_style.h"
#include "ui/web_page.h"

#include <QFont>
#include <QLabel>

namespace {

QString edition_title(int edition)
{
    // Edition 1 gets the first title, and every other value gets the second.
    return edition == 1 ? QStringLiteral("Kestrun网游加速器") : QStringLiteral("Kestrun网络加速器");
}

}  // namespace

Tfui_about::Tfui_about(QWidget* parent)
    : SkinnedWindow(parent)
    , lblTitle(new QLabel(this))
    , lblVersion(new QLabel(QStringLiteral("v5.57"), this))
    , lblSite(new QLabel(this))
    , btnOk(new PictureButton(this))
{
    setWindowTitle(QStringLiteral("关于"));
    resize(360, 230);
    setModal(true);
    QFont title_font = lblTitle->font();
    title_font.setPixelSize(20);
    title_font.setBold(true);
    lblTitle->setFont(title_font);
    lblSite->setCursor(Qt::PointingHandCursor);
    lblSite->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    btnOk->setText(QStringLiteral("确定"));

    lblTitle->setGeometry(106, 52, 236, 32);
    lblVersion->setGeometry(106, 104, 236, 20);
    lblSite->setGeometry(106, 132, 236, 20);
    btnOk->setGeometry(268, 194, 80, 28);

    connect(lblSite, &QLabel::linkActivated, this, &Tfui_about::lblSiteClick);
    connect(btnOk, &QAbstractButton::clicked, this, &Tfui_about::btnOkClick);
}

void Tfui_about::showEvent(QShowEvent* event)
{
    SkinnedWindow::showEvent(event);
    load_skin();
    lblTitle->setText(edition_title(g_context->versionType));
    lblVersion->setText(QString::fromStdString(g_context->versionName));
    const QString site = QString::fromStdString(web_site_page(""));
    const QString colour = active_edition() == Edition::game ? QStringLiteral("#ff9800") : QStringLiteral("#1e6fd9");
    // The address is escaped so that characters such as & or < are shown rather than read as
    // markup. href "#" only makes the label a link, and the click goes to lblSiteClick.
    lblSite->setText(QStringLiteral("<a href=\"#\" style=\"color:%2\">%1</a>").arg(site.toHtmlEscaped(), colour));
}

void Tfui_about::load_skin()
{
    SkinLoader skin(current_skin_folder());
    apply_shape(skin.picture(QStringLiteral("about.png")));
    btnOk->load_pictures(skin, QStringLiteral("aboutbtn"));
    btnOk->update();
    setStyleSheet(edition_style_sheet(g_context->versionType));
    // This runs after apply_shape, so the centring uses the picture's size rather than the 360×230
    // set in the constructor.
    centre_on_screen();
    report_missing(skin);
}

void Tfui_about::lblSiteClick()
{
    open_web_page(this, web_site_page(""));
}

void Tfui_about::btnOkClick()
{
    accept();
}
