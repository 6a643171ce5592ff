// skingen draws every skin picture of both editions, Quillon (network) and Marsel (game).
//
//   skingen <program folder>
//
// Window pictures and their buttons go to <program folder>/image/<edition>/, the login
// pop-up pictures into the program folder itself. Each button is cut out of its window
// picture at the spot where it sits and painted over, so its opaque background always
// matches the window around it. README.md documents the geometry and the colours.

#include "gifwriter.h"

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// ---- One layout language for every window of both editions ----

constexpr int kTitleHeight = 30;
// Height of a popup's title strip; drawTitleBar chooses the 12-pixel caption font for bars no
// taller than this, and 14 pixels otherwise.
constexpr int kPopupStripHeight = 20;
// Radius used by insideOutline for the rounded window outline.
constexpr int kCornerRadius = 6;
// Height of the footer band; footer buttons are centred vertically in it.
constexpr int kFooterHeight = 44;
constexpr int kMargin = 10;
constexpr int kPanelRadius = 4;
// Title buttons stand side by side with no gap; slot 0 on the 685-wide main window starts at 685 -
// 4 - 28 = 653.
constexpr QSize kTitleButtonSize{28, 22};
constexpr int kTitleButtonInset = 4;
constexpr QSize kTextButtonSize{80, 28};
constexpr int kFooterButtonInset = 12;
constexpr int kFooterButtonGap = 10;

// Main window: a web page on the left, account / selection / status panels on the right.
constexpr QRect kMainWebPanel{8, 38, 250, 418};
// The right-hand panels span 266 + 411 = 677 of the 685-pixel width, leaving the same 8-pixel edge
// as the web panel's left; vertical gaps are 8 too (134 to 142, 318 to 326, 456 to 464).
constexpr QRect kMainAccountPanel{266, 38, 411, 96};
constexpr QRect kMainSelectionPanel{266, 142, 411, 176};
constexpr QRect kMainStatusPanel{266, 326, 411, 130};
constexpr int kMainHeadingHeight = 28;  // band on top of each right-hand panel, for its section name
// Lies inside the status panel (570 < 665 ≤ 677, 370 to 440 within 326 to 456). drawMainBody rings
// it with body colour, and drawConnectStrip cuts every connect face from this rectangle.
constexpr QRect kMainConnectSlot{588, 370, 77, 70};
// Sits inside the account panel: 581 + 84 = 665 and 86 + 28 = 114, within 266 to 677 and 38 to
// 134.
constexpr QRect kMainPayButton{581, 86, 84, 28};

// Also the size of the banner picture drawn on its own; 7 + 336 = 343 leaves 8 pixels at the right
// of the 351-wide login window.
constexpr QRect kLoginBanner{7, 36, 336, 80};

constexpr QRect kAboutLogo{28, 54, 60, 60};
constexpr QRect kAboutName{106, 52, 236, 32};
// 6 pixels below the name box, which ends at 52 + 32 = 84.
constexpr int kAboutRuleTop = 90;

// The hero's 266 plus the strip's 34 make the splash's 300-pixel height.
constexpr QRect kSplashHero{0, 0, 480, 266};
constexpr QRect kSplashProgressStrip{0, 266, 480, 34};
// Ends 4 pixels from the right of the 480-wide splash.
constexpr QRect kSplashClose{452, 4, 24, 20};

// Flush with the right edge of the 249-wide popup, and exactly as tall as its title strip.
constexpr QRect kPopupClose{215, 0, 34, 20};

// Game window: the custom games' command buttons, on the body panel.
constexpr QRect kGameCommandAdd{176, 80, 56, 24};
constexpr QRect kGameCommandEdit{326, 80, 56, 24};
constexpr QRect kGameCommandDelete{476, 80, 56, 24};
// Game window: the chosen game's program, on the row under the game list.
constexpr QRect kGameProgramProcess{448, 374, 56, 24};
constexpr QRect kGameProgramFile{508, 374, 56, 24};
constexpr QRect kGameProgramClear{568, 374, 56, 24};

// First family that uiFont asks for, and the one warnIfCjkFontMissing checks for.
constexpr const char* kCjkFamily = "WenQuanYi Micro Hei";

// ---- Colour themes ----

enum class Edition { Quillon,
                     Marsel };

// One per edition. The drawing functions take their colours from here, apart from a few fixed
// ones: the red close plates, the connected plate, the run pictures and the status icons.
struct Theme {
    Edition edition;
    // Subfolder of image/ that takes the pictures marked Folder::Edition.
    QString folder;
    // Replaces "{product}" in captions and is written into the hero.
    QString productName;
    QString tagLine;
    QColor frame;
    // Colour of the outermost ring of a framed picture and of the banner's border.
    QColor frameHighlight;
    // Blended over the second ring to give the frame an inner highlight.
    QColor titleTop;
    QColor titleBottom;
    QColor titleAccent;
    QColor titleText;
    // Plates behind the gear and dash glyphs; close buttons use fixed red plates instead.
    QColor glyphHover;
    QColor glyphPressed;
    QColor body;
    QColor bodyText;
    QColor panel;
    QColor panelBorder;
    QColor panelHeading;
    QColor footer;
    QColor footerLine;
    QColor accent;
    QColor logoLight;
    QColor logoDark;
    QColor primaryTop;
    QColor primaryBottom;
    QColor primaryBorder;
    QColor primaryText;
    QColor secondaryTop;
    QColor secondaryBottom;
    QColor secondaryBorder;
    QColor secondaryText;
    QColor heroTop;
    QColor heroBottom;
    QColor heroStreak;
    QColor heroText;
    QColor heroTagText;
    QColor progressStrip;
};

// The network edition's colours.
Theme quillonTheme()
{
    return {
        .edition = Edition::Quillon,
        .folder = u"Quillon"_s,
        .productName = u"Kestrun网络加速器"_s,
        .tagLine = u"电信网通互联 畅快无阻"_s,
        .frame = QColor(0x1b5f9e),
        .frameHighlight = QColor(255, 255, 255, 90),
        .titleTop = QColor(0x3ea6f2),
        .titleBottom = QColor(0x1d80d6),
        .titleAccent = QColor(0x6fd8f2),
        .titleText = QColor(0xffffff),
        .glyphHover = QColor(255, 255, 255, 60),
        .glyphPressed = QColor(0, 40, 90, 70),
        .body = QColor(0xeef4fa),
        .bodyText = QColor(0x1f3b57),
        .panel = QColor(0xffffff),
        .panelBorder = QColor(0xcddcea),
        .panelHeading = QColor(0xf3f8fd),
        .footer = QColor(0xe2ecf6),
        .footerLine = QColor(0xc9d9e8),
        .accent = QColor(0x1e88e5),
        .logoLight = QColor(0x3fd6ea),
        .logoDark = QColor(0x1769cc),
        .primaryTop = QColor(0x43aaf3),
        .primaryBottom = QColor(0x1c7fd6),
        .primaryBorder = QColor(0x1766b0),
        .primaryText = QColor(0xffffff),
        .secondaryTop = QColor(0xffffff),
        .secondaryBottom = QColor(0xecf2f8),
        .secondaryBorder = QColor(0xb3c8dc),
        .secondaryText = QColor(0x2c4a63),
        .heroTop = QColor(0x1560c0),
        .heroBottom = QColor(0x22b8d6),
        .heroStreak = QColor(0xffffff),
        .heroText = QColor(0xffffff),
        .heroTagText = QColor(0xdaf6ff),
        .progressStrip = QColor(0xeef4fa),
    };
}

// The game edition's colours.
Theme marselTheme()
{
    return {
        .edition = Edition::Marsel,
        .folder = u"Marsel"_s,
        .productName = u"Kestrun网游加速器"_s,
        .tagLine = u"网游加速 告别卡顿"_s,
        .frame = QColor(0x0a0b0d),
        .frameHighlight = QColor(255, 255, 255, 24),
        .titleTop = QColor(0x3b3e45),
        .titleBottom = QColor(0x26282d),
        .titleAccent = QColor(0xff9a1f),
        .titleText = QColor(0xf2f2f2),
        .glyphHover = QColor(255, 255, 255, 40),
        .glyphPressed = QColor(0, 0, 0, 90),
        .body = QColor(0x1e2024),
        .bodyText = QColor(0xececec),
        .panel = QColor(0x272a30),
        .panelBorder = QColor(0x3a3e46),
        .panelHeading = QColor(0x2e3138),
        .footer = QColor(0x191a1e),
        .footerLine = QColor(0x32353b),
        .accent = QColor(0xff9800),
        .logoLight = QColor(0xffc04d),
        .logoDark = QColor(0xf07000),
        .primaryTop = QColor(0xffb13d),
        .primaryBottom = QColor(0xef8200),
        .primaryBorder = QColor(0xa85800),
        .primaryText = QColor(0x24170a),
        .secondaryTop = QColor(0x474b53),
        .secondaryBottom = QColor(0x383b42),
        .secondaryBorder = QColor(0x565b64),
        .secondaryText = QColor(0xe6e6e6),
        .heroTop = QColor(0x33363d),
        .heroBottom = QColor(0x111214),
        .heroStreak = QColor(0xffa726),
        .heroText = QColor(0xffffff),
        .heroTagText = QColor(0xffc266),
        .progressStrip = QColor(0x141518),
    };
}

// ---- The table of pictures ----

enum class Editions { Both,
                      QuillonOnly,
                      MarselOnly };
// Edition means image/<theme folder>; Program means the program folder itself.
enum class Folder { Edition,
                    Program };
// Chooses both the drawContent branch and, through outlineOf, the window outline.
enum class Kind { MainWindow,
                  Dialog,
                  Login,
                  About,
                  Splash,
                  Banner,
                  Popup,
                  Icon };
// Close, Minimize and Settings are drawn as glyphs on the title bar; Primary and Secondary as text
// buttons.
enum class Face { Close,
                  Minimize,
                  Settings,
                  Primary,
                  Secondary };
// drawEdition turns a position in Button::files into a State, so this order must match
// threeStates.
enum class State { Up,
                   Hot,
                   Down };

// A popup's close button lists only two files, so only its Up and Hot faces are drawn.
struct Button {
    std::vector<QString> files;  // one per state, in the order of State
    QRect place;                 // where the button sits on its window picture
    Face face;
    QString text;
};

// The suffix of file decides the format savePicture writes.
struct Picture {
    QString file;
    Editions editions;
    Folder folder;
    QSize size;
    Kind kind;
    QString caption;  // "{product}" stands for the edition's product name
    std::vector<Button> buttons;
};

std::vector<QString> threeStates(const QString& stem)
{
    // For example "dialclose" gives dialcloseup.bmp, dialclosehot.bmp and dialclosedown.bmp; being
    // BMP, they are saved without alpha.
    return {stem + u"up.bmp"_s, stem + u"hot.bmp"_s, stem + u"down.bmp"_s};
}

// Title-bar buttons line up leftwards from the top-right corner; slot 0 is the close button.
Button titleButton(const QString& stem, QSize window, int slot, Face face)
{
    // Dial window, slot 0: 388 - 4 - 28 = 356. Main window, slot 2: 685 - 4 - 84 = 597. Each top
    // is 4, the same inset.
    const int left = window.width() - kTitleButtonInset - kTitleButtonSize.width() * (slot + 1);
    return {threeStates(stem), QRect(QPoint(left, kTitleButtonInset), kTitleButtonSize), face, {}};
}

int footerButtonTop(QSize window)
{
    // For the 394-high dial window: 394 - 44 + (44 - 28) / 2 = 358.
    return window.height() - kFooterHeight + (kFooterHeight - kTextButtonSize.height()) / 2;
}

// Footer buttons line up leftwards from the right edge; slot 0 is the rightmost.
Button footerButton(const QString& stem, QSize window, int slot, Face face, const QString& text)
{
    // On the 388-wide dial window, slot 0 spans 296 to 376 and slot 1 spans 206 to 286, leaving
    // the 10-pixel gap.
    const int right = window.width() - kFooterButtonInset - slot * (kTextButtonSize.width() + kFooterButtonGap);
    const QPoint topLeft(right - kTextButtonSize.width(), footerButtonTop(window));
    return {threeStates(stem), QRect(topLeft, kTextButtonSize), face, text};
}

Button footerLeftButton(const QString& stem, QSize window, Face face, const QString& text)
{
    // Mirrors footerButton's right inset on the left side; the server window's test button uses
    // it.
    const QPoint topLeft(kFooterButtonInset, footerButtonTop(window));
    return {threeStates(stem), QRect(topLeft, kTextButtonSize), face, text};
}

// The settings window borrows the line window's buttons, hence the line window's layout.
Picture settingsWindowPicture()
{
    // 360 by 260, the same size as the line-type window in pictureTable.
    return {u"set.png"_s, Editions::Both, Folder::Edition, QSize(360, 260), Kind::Dialog, u"基本设置"_s, {}};
}

Picture dialWindowPicture()
{
    const QSize dial{388, 394};
    return {u"dial.png"_s, Editions::Both, Folder::Edition, dial, Kind::Dialog, u"设置加速方式"_s, {titleButton(u"dialclose"_s, dial, 0, Face::Close), footerButton(u"dialok"_s, dial, 1, Face::Primary, u"确定"_s), footerButton(u"dialcancel"_s, dial, 0, Face::Secondary, u"取消"_s)}};
}

// The window writes the edition's title itself, on the space beside the logo.
Picture aboutWindowPicture()
{
    const QSize about{360, 230};
    return {u"about.png"_s, Editions::Both, Folder::Edition, about, Kind::About, u"关于"_s, {footerButton(u"aboutbtn"_s, about, 0, Face::Primary, u"确定"_s)}};
}

std::vector<Picture> pictureTable()
{
    using enum Editions;
    const QSize main{685, 464}, login{351, 249}, server{600, 440}, line{360, 260};
    const QSize splash{480, 300}, game{640, 460}, gameEditor{380, 300}, gameProcess{560, 380};
    const QSize popup{249, 169}, icon{32, 32}, banner = kLoginBanner.size();
    // Shared by both splash pictures; it sits at a fixed place because the splash has no title bar
    // for titleButton.
    const Button splashClose{threeStates(u"loadclose"_s), kSplashClose, Face::Close, {}};
    std::vector<Picture> pictures{
        {u"main.png"_s, Both, Folder::Edition, main, Kind::MainWindow, u"{product}"_s, {titleButton(u"mainset"_s, main, 2, Face::Settings), titleButton(u"mainmin"_s, main, 1, Face::Minimize), titleButton(u"mainclose"_s, main, 0, Face::Close), {threeStates(u"pay"_s), kMainPayButton, Face::Primary, u"充值续费"_s}}},
        {u"login.png"_s, Both, Folder::Edition, login, Kind::Login, u"Kestrun加速器登录"_s, {titleButton(u"loginclose"_s, login, 0, Face::Close), footerButton(u"login"_s, login, 1, Face::Primary, u"登录"_s), footerButton(u"logincancel"_s, login, 0, Face::Secondary, u"取消"_s)}},
        {u"NetMiddle.jpg"_s, QuillonOnly, Folder::Edition, banner, Kind::Banner, {}, {}},
        {u"server.png"_s, Both, Folder::Edition, server, Kind::Dialog, u"选择服务器"_s, {titleButton(u"serverclose"_s, server, 0, Face::Close), footerLeftButton(u"servertest"_s, server, Face::Secondary, u"测速"_s), footerButton(u"serverok"_s, server, 1, Face::Primary, u"确定"_s), footerButton(u"servercancel"_s, server, 0, Face::Secondary, u"取消"_s)}},
        {u"speed.png"_s, Both, Folder::Edition, line, Kind::Dialog, u"设置线路类型"_s, {titleButton(u"speedclose"_s, line, 0, Face::Close), footerButton(u"btnspeedok"_s, line, 1, Face::Primary, u"确定"_s), footerButton(u"btnspeedcancel"_s, line, 0, Face::Secondary, u"取消"_s)}},
        {u"loading.jpg"_s, QuillonOnly, Folder::Edition, splash, Kind::Splash, {}, {splashClose}},
        {u"loading.png"_s, MarselOnly, Folder::Edition, splash, Kind::Splash, {}, {splashClose}},
        // The custom games' commands sit on the game list's command row, the
        // program's commands on the row under the list.
        {u"game.gif"_s, MarselOnly, Folder::Edition, game, Kind::Dialog, u"选择游戏"_s, {{threeStates(u"gameadd"_s), kGameCommandAdd, Face::Secondary, u"新增"_s}, {threeStates(u"gameedit"_s), kGameCommandEdit, Face::Secondary, u"编辑"_s}, {threeStates(u"gamedel"_s), kGameCommandDelete, Face::Secondary, u"删除"_s}, {threeStates(u"gameproc"_s), kGameProgramProcess, Face::Secondary, u"进程"_s}, {threeStates(u"gamefile"_s), kGameProgramFile, Face::Secondary, u"文件"_s}, {threeStates(u"gameclear"_s), kGameProgramClear, Face::Secondary, u"清除"_s}}},
        {u"gameProcess.png"_s, MarselOnly, Folder::Edition, gameProcess, Kind::Dialog, u"选择游戏进程"_s, {}},
        {u"newGame.png"_s, MarselOnly, Folder::Edition, gameEditor, Kind::Dialog, u"新增游戏"_s, {}},
        {u"editGame.png"_s, MarselOnly, Folder::Edition, gameEditor, Kind::Dialog, u"编辑游戏"_s, {}},
        {u"background.bmp"_s, QuillonOnly, Folder::Program, popup, Kind::Popup, u"{product}"_s, {{{u"xck01.bmp"_s, u"xck02.bmp"_s}, kPopupClose, Face::Close, {}}}},
        {u"icon.bmp"_s, QuillonOnly, Folder::Program, icon, Kind::Icon, {}, {}},
        {u"backgroundGame.bmp"_s, MarselOnly, Folder::Program, popup, Kind::Popup, u"{product}"_s, {{{u"xck03.bmp"_s, u"xck04.bmp"_s}, kPopupClose, Face::Close, {}}}},
        {u"iconGame.bmp"_s, MarselOnly, Folder::Program, icon, Kind::Icon, {}, {}},
    };
    // Appended after the table; this order only decides when these pictures are drawn.
    for (Picture picture : {settingsWindowPicture(), dialWindowPicture(), aboutWindowPicture()})
        pictures.push_back(std::move(picture));
    return pictures;
}

bool drawnFor(Editions editions, Edition edition)
{
    switch (editions) {
    case Editions::Both: return true;
    case Editions::QuillonOnly: return edition == Edition::Quillon;
    case Editions::MarselOnly: return edition == Edition::Marsel;
    }
    // Reached only for a value outside the enum.
    return false;
}

// ---- Painting helpers ----

QFont uiFont(int pixels, bool bold = false)
{
    QFont font;
    // Families are tried in this order; the SansSerif hint covers a system that has none of them.
    font.setFamilies({QString::fromLatin1(kCjkFamily), u"Noto Sans CJK SC"_s, u"Source Han Sans SC"_s,
                      u"Droid Sans Fallback"_s});
    font.setStyleHint(QFont::SansSerif);
    // A pixel size keeps the drawn text the same whatever the screen's DPI.
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

QColor withAlpha(QColor colour, int alpha)
{
    colour.setAlpha(alpha);
    return colour;
}

QColor blended(const QColor& base, const QColor& over)
{
    // Composites over onto base with straight alpha and returns an opaque colour; white at alpha
    // 90 over black gives a grey of about 90.
    const float a = over.alphaF();
    return QColor::fromRgbF(base.redF() * (1 - a) + over.redF() * a, base.greenF() * (1 - a) + over.greenF() * a,
                            base.blueF() * (1 - a) + over.blueF() * a);
}

// The product mark: a round badge with two forward chevrons.
void drawLogo(QPainter& p, const QRectF& box, const Theme& t)
{
    QLinearGradient badge(box.topLeft(), box.bottomRight());
    badge.setColorAt(0, t.logoLight);
    badge.setColorAt(1, t.logoDark);
    p.setPen(Qt::NoPen);
    p.setBrush(badge);
    p.drawEllipse(box);

    QPainterPath chevrons;  // on a unit square
    // Each chevron is 0.36 wide with a notch at its back; the first spans x 0.22 to 0.58, the
    // second 0.44 to 0.80.
    for (const double left : {0.22, 0.44})
        chevrons.addPolygon(QPolygonF({{left, 0.28}, {left + 0.16, 0.28}, {left + 0.36, 0.5}, {left + 0.16, 0.72}, {left, 0.72}, {left + 0.2, 0.5}, {left, 0.28}}));
    QTransform toBox;
    // Translating first and then scaling maps the unit square onto box.
    toBox.translate(box.left(), box.top());
    toBox.scale(box.width(), box.height());
    p.setBrush(Qt::white);
    p.drawPath(toBox.map(chevrons));
}

// Speed streaks that fade in and out: the motif behind both editions' heroes.
void drawStreaks(QPainter& p, const QRectF& area, const QColor& colour)
{
    QRandomGenerator random(20240611);  // fixed seed: every build draws the same pictures
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 16; ++i) {
        // Each streak is 25% to 60% of the area's width, starts where it still ends inside the
        // area, and lies between 8% and 92% of its height.
        const double length = area.width() * (0.25 + 0.35 * random.generateDouble());
        const double left = area.left() + (area.width() - length) * random.generateDouble();
        const double top = area.top() + area.height() * (0.08 + 0.84 * random.generateDouble());
        const double thickness = 1.0 + 2.0 * random.generateDouble();
        QLinearGradient fade(left, top, left + length, top);
        fade.setColorAt(0, withAlpha(colour, 0));
        // The fade peaks at 80% of the streak's length; bounded(40, 100) gives an alpha from 40 to
        // 99.
        fade.setColorAt(0.8, withAlpha(colour, random.bounded(40, 100)));
        fade.setColorAt(1, withAlpha(colour, 0));
        p.setBrush(fade);
        p.drawRoundedRect(QRectF(left, top, length, thickness), thickness / 2, thickness / 2);
    }
}

void drawSignalRings(QPainter& p, const QPointF& centre, double radius, const QColor& colour)
{
    p.setBrush(Qt::NoBrush);
    for (int ring = 1; ring <= 3; ++ring) {
        // Rings 1 to 3 get alpha 60, 40 and 20 and radii 1.3, 1.6 and 1.9 times radius, so they
        // fade outwards.
        p.setPen(QPen(withAlpha(colour, 80 - ring * 20), 1.5));
        const double r = radius * (1.0 + 0.3 * ring);
        p.drawEllipse(centre, r, r);
    }
}

void drawPanel(QPainter& p, const QRect& area, const QColor& fill, const Theme& t)
{
    p.setPen(QPen(t.panelBorder, 1));
    p.setBrush(fill);
    // The half-pixel inset centres the 1-pixel pen on pixels inside area.
    p.drawRoundedRect(QRectF(area).adjusted(0.5, 0.5, -0.5, -0.5), kPanelRadius, kPanelRadius);
}

// A panel whose top band carries an accent marker; the program writes the section name beside it.
void drawSectionPanel(QPainter& p, const QRect& area, const Theme& t)
{
    drawPanel(p, area, t.panel, t);
    QPainterPath inside;
    // The heading band is clipped to the panel's inner rounded shape, so its fill leaves the
    // border's corners intact.
    inside.addRoundedRect(QRectF(area).adjusted(1, 1, -1, -1), kPanelRadius - 1, kPanelRadius - 1);
    p.save();
    p.setClipPath(inside);
    p.fillRect(QRect(area.left(), area.top(), area.width(), kMainHeadingHeight), t.panelHeading);
    p.restore();
    // A separator on the band's last row; the accent marker below is 3 pixels wide and 28 - 17 =
    // 11 high.
    p.fillRect(QRect(area.left() + 1, area.top() + kMainHeadingHeight - 1, area.width() - 2, 1), t.panelBorder);
    p.fillRect(QRect(area.left() + 10, area.top() + 8, 3, kMainHeadingHeight - 17), t.accent);
}

void drawFooter(QPainter& p, QSize window, const Theme& t)
{
    const QRect footer(0, window.height() - kFooterHeight, window.width(), kFooterHeight);
    p.fillRect(footer, t.footer);
    p.fillRect(QRect(footer.topLeft(), QSize(footer.width(), 1)), t.footerLine);
}

// ---- The drawing functions of the layout language ----

// The background varies only vertically, so any title-bar button of an edition fits any of its windows.
void drawTitleBar(QPainter& p, const QRect& bar, const QString& caption, const Theme& t)
{
    QLinearGradient shade(bar.topLeft(), bar.bottomLeft());
    shade.setColorAt(0, t.titleTop);
    shade.setColorAt(1, t.titleBottom);
    p.fillRect(bar, shade);
    // bar.bottom() is the bar's last row, so the accent line replaces the gradient there.
    p.fillRect(QRect(bar.left(), bar.bottom(), bar.width(), 1), t.titleAccent);

    // 18 pixels on a 30-pixel title bar and 12 on a 20-pixel popup strip, centred over the rows
    // above the accent line.
    const int logoSide = bar.height() * 3 / 5;
    const QRectF logo(bar.left() + 8, bar.top() + (bar.height() - 1 - logoSide) / 2.0, logoSide, logoSide);
    // A halo keeps the small mark apart from a title bar of a similar colour.
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(t.titleText, 210));
    p.drawEllipse(logo.adjusted(-1.5, -1.5, 1.5, 1.5));
    drawLogo(p, logo, t);
    p.setPen(t.titleText);
    p.setFont(uiFont(bar.height() > kPopupStripHeight ? 14 : 12, true));
    // The caption box is half the bar's width, which keeps the text clear of the title buttons at
    // the right.
    const QRectF captionBox(logo.right() + 7, bar.top(), bar.width() / 2.0, bar.height() - 1);
    p.drawText(captionBox, Qt::AlignLeft | Qt::AlignVCenter, caption);
}

struct HeroLayout {
    int logoSide;
    int namePixels;
    int tagPixels;
};
// Sizes for the 80-pixel login banner; the splash layout below is for the 266-pixel hero.
constexpr HeroLayout kBannerLayout{52, 20, 12};
constexpr HeroLayout kSplashLayout{84, 30, 15};

// The product's hero: gradient, streaks, the mark in signal rings, name and tag line.
void drawBanner(QPainter& p, const QRect& area, const HeroLayout& layout, const Theme& t)
{
    p.save();
    p.setClipRect(area);
    QLinearGradient sky(area.topLeft(), area.bottomRight());
    sky.setColorAt(0, t.heroTop);
    sky.setColorAt(1, t.heroBottom);
    p.fillRect(area, sky);
    // Streaks fill only the right 70% of the hero, away from the mark.
    drawStreaks(p, QRectF(area).adjusted(area.width() * 0.3, 0, 0, 0), t.heroStreak);

    const double side = layout.logoSide;
    const double middle = QRectF(area).center().y();
    // The mark sits 0.4 of its side from the left edge; about 21 pixels in the banner.
    const QRectF logo(area.left() + side * 0.4, middle - side / 2, side, side);
    drawSignalRings(p, logo.center(), side / 2, t.heroStreak);
    drawLogo(p, logo, t);

    const double nameHeight = layout.namePixels * 1.35;
    const double tagHeight = layout.tagPixels * 1.6;
    const double textLeft = logo.right() + side * 0.35;
    // Name and tag line form one block, centred vertically on the mark's middle.
    const double textTop = middle - (nameHeight + tagHeight) / 2;
    const double textWidth = area.right() - textLeft;
    p.setPen(t.heroText);
    p.setFont(uiFont(layout.namePixels, true));
    p.drawText(QRectF(textLeft, textTop, textWidth, nameHeight), Qt::AlignLeft | Qt::AlignVCenter, t.productName);
    QFont tagFont = uiFont(layout.tagPixels);
    tagFont.setLetterSpacing(QFont::AbsoluteSpacing, layout.tagPixels / 6.0);
    p.setPen(t.heroTagText);
    p.setFont(tagFont);
    p.drawText(QRectF(textLeft, textTop + nameHeight, textWidth, tagHeight), Qt::AlignLeft | Qt::AlignVCenter,
               t.tagLine);

    // Antialiasing is switched off so the 1-pixel border covers whole pixels; restore() brings the
    // earlier hints back.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(t.frame);
    p.setBrush(Qt::NoBrush);
    // Shrinking by one keeps the outline on area's own last row and column.
    p.drawRect(area.adjusted(0, 0, -1, -1));
    p.restore();
}

void drawMainBody(QPainter& p, const Theme& t)
{
    drawPanel(p, kMainWebPanel, t.panel, t);
    for (const QRect& panel : {kMainAccountPanel, kMainSelectionPanel, kMainStatusPanel})
        drawSectionPanel(p, panel, t);
    // The body-coloured ring around the slot gives every connect face cut from this spot the same
    // background.
    drawPanel(p, kMainConnectSlot.adjusted(-4, -4, 4, 4), t.body, t);
}

QRect dialogBodyPanel(QSize window)
{
    // For the 388 by 394 dial window: (10, 40, 368, 300), ending 10 pixels above the footer.
    return {kMargin, kTitleHeight + kMargin, window.width() - 2 * kMargin,
            window.height() - kTitleHeight - kFooterHeight - 2 * kMargin};
}

// The title beside the logo is the window's own label, so the picture leaves its place empty.
void drawAboutBody(QPainter& p, const Theme& t)
{
    drawLogo(p, kAboutLogo, t);
    constexpr int kAccentWidth = 36;
    // A 36-pixel accent, 2 pixels high, continued by a 1-pixel border-coloured rule one row lower.
    p.fillRect(QRect(kAboutName.left(), kAboutRuleTop, kAccentWidth, 2), t.accent);
    p.fillRect(QRect(kAboutName.left() + kAccentWidth, kAboutRuleTop + 1, kAboutName.width() - kAccentWidth, 1),
               t.panelBorder);
}

void drawSplash(QPainter& p, const Theme& t)
{
    drawBanner(p, kSplashHero, kSplashLayout, t);
    p.fillRect(kSplashProgressStrip, t.progressStrip);
}

void drawContent(QPainter& p, const Picture& picture, const Theme& t)
{
    // Replacing in a copy leaves the table's caption unchanged for the other edition.
    const QString caption = QString(picture.caption).replace(u"{product}"_s, t.productName);
    const QSize size = picture.size;
    const QRect titleBar(0, 0, size.width(), kTitleHeight);
    switch (picture.kind) {
    case Kind::MainWindow:
        drawTitleBar(p, titleBar, caption, t);
        drawMainBody(p, t);
        break;
    case Kind::Dialog:
        drawTitleBar(p, titleBar, caption, t);
        drawPanel(p, dialogBodyPanel(size), t.panel, t);
        drawFooter(p, size, t);
        break;
    case Kind::Login:
        drawTitleBar(p, titleBar, caption, t);
        // The banner belongs to the network edition (its NetMiddle.jpg lies on
        // this spot); the game edition's login shows none.
        if (t.edition == Edition::Quillon)
            drawBanner(p, kLoginBanner, kBannerLayout, t);
        drawFooter(p, size, t);
        break;
    case Kind::About:
        drawTitleBar(p, titleBar, caption, t);
        drawAboutBody(p, t);
        drawFooter(p, size, t);
        break;
    case Kind::Splash:
        drawSplash(p, t);
        break;
    case Kind::Banner:
        drawBanner(p, QRect(QPoint(0, 0), size), kBannerLayout, t);
        break;
    case Kind::Popup:
        // A popup has only the narrower strip, drawn in the 20-pixel style.
        drawTitleBar(p, QRect(0, 0, size.width(), kPopupStripHeight), caption, t);
        break;
    case Kind::Icon:
        // The one-pixel inset keeps the antialiased edge inside the 32 by 32 image.
        drawLogo(p, QRectF(1, 1, size.width() - 2, size.height() - 2), t);
        break;
    }
}

// ---- Window frame ----

enum class Outline { None,
                     Square,
                     Rounded };

// Banner and icon get no frame; splash and popup get a square one; every other kind gets rounded
// corners.
Outline outlineOf(Kind kind)
{
    switch (kind) {
    case Kind::Banner:
    case Kind::Icon: return Outline::None;
    case Kind::Splash:
    case Kind::Popup: return Outline::Square;
    default: return Outline::Rounded;
    }
}

bool insideOutline(int x, int y, QSize size, Outline outline)
{
    if (x < 0 || y < 0 || x >= size.width() || y >= size.height())
        return false;
    if (outline != Outline::Rounded)
        return true;
    // A pixel is in when its centre lies within the radius of the rectangle shrunk by the radius.
    const double r = kCornerRadius;
    const double px = x + 0.5;
    const double py = y + 0.5;
    // Pixel (0,0) has centre 0.5, clamped to 6: 5.5² + 5.5² = 60.5 > 36, so it is outside. Pixel
    // (2,2): 3.5² + 3.5² = 24.5 ≤ 36, inside.
    const double dx = px - std::clamp(px, r, size.width() - r);
    const double dy = py - std::clamp(py, r, size.height() - r);
    return dx * dx + dy * dy <= r * r;
}

// 1 for the outermost ring of pixels inside the outline, 2 for the next one, 0 further in.
int edgeRing(int x, int y, QSize size, Outline outline)
{
    // Ring 1 when a neighbour within one pixel is outside, ring 2 when one within two pixels is.
    // On a straight left edge, x = 0 is ring 1 and x = 1 is ring 2.
    for (int ring = 1; ring <= 2; ++ring) {
        for (int dy = -ring; dy <= ring; ++dy) {
            for (int dx = -ring; dx <= ring; ++dx) {
                if (!insideOutline(x + dx, y + dy, size, outline))
                    return ring;
            }
        }
    }
    return 0;
}

// The outline becomes a 1-bit window mask, so every pixel is fully in or fully out: no fringe.
void drawWindowFrame(QImage& image, Outline outline, const Theme& t)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (!insideOutline(x, y, image.size(), outline)) {
                // Zero is transparent black; pictures saved as BMP or JPEG show black there.
                image.setPixel(x, y, 0);
                continue;
            }
            const int ring = edgeRing(x, y, image.size(), outline);
            if (ring == 1)
                image.setPixelColor(x, y, t.frame);
            else if (ring == 2)
                image.setPixelColor(x, y, blended(image.pixelColor(x, y), t.frameHighlight));
        }
    }
}

QImage drawPicture(const Picture& picture, const Theme& t)
{
    QImage image(picture.size, QImage::Format_ARGB32_Premultiplied);
    // Body colour is the background for every kind; content covers it where it draws.
    image.fill(t.body);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    drawContent(painter, picture, t);
    painter.end();
    const Outline outline = outlineOf(picture.kind);
    if (outline != Outline::None)
        drawWindowFrame(image, outline, t);
    return image;
}

// ---- Three-state buttons ----

QPointF pressShift(State state)
{
    // A pressed button's text or glyph moves one pixel right and down.
    return state == State::Down ? QPointF(1, 1) : QPointF(0, 0);
}

struct ButtonColours {
    QColor top;
    QColor bottom;
    QColor border;
    QColor text;
};

ButtonColours textButtonColours(Face face, State state, const Theme& t)
{
    // Any face other than Primary takes the secondary colours.
    ButtonColours c = face == Face::Primary
        ? ButtonColours{t.primaryTop, t.primaryBottom, t.primaryBorder, t.primaryText}
        : ButtonColours{t.secondaryTop, t.secondaryBottom, t.secondaryBorder, t.secondaryText};
    if (state == State::Hot) {
        // lighter(112) raises brightness by 12%; a hot secondary button also gets the accent
        // border.
        c.top = c.top.lighter(112);
        c.bottom = c.bottom.lighter(112);
        if (face == Face::Secondary)
            c.border = t.accent;
    } else if (state == State::Down) {
        // A pressed button looks sunk: its darker end moves to the top.
        const QColor top = c.top;
        // For a primary button, the top takes primaryBottom darkened 12% and the bottom takes
        // primaryTop darkened 4%.
        c.top = c.bottom.darker(112);
        c.bottom = top.darker(104);
    }
    return c;
}

void drawTextButton(QPainter& p, QSize size, const Button& button, State state, const Theme& t)
{
    const ButtonColours c = textButtonColours(button.face, state, t);
    const QRectF whole(QPointF(0, 0), size);
    const QRectF body = whole.adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient fill(body.topLeft(), body.bottomLeft());
    fill.setColorAt(0, c.top);
    fill.setColorAt(1, c.bottom);
    p.setPen(QPen(c.border, 1));
    p.setBrush(fill);
    p.drawRoundedRect(body, kPanelRadius, kPanelRadius);
    // A faint highlight line just under the top edge, left out on a pressed button.
    if (state != State::Down) {
        p.setPen(withAlpha(Qt::white, 80));
        p.drawLine(QPointF(kPanelRadius, 1.5), QPointF(size.width() - kPanelRadius, 1.5));
    }
    p.setPen(c.text);
    p.setFont(uiFont(13));
    p.drawText(whole.translated(pressShift(state)), Qt::AlignCenter, button.text);
}

QPainterPath crossGlyph(QPointF centre)
{
    QPainterPath strokes;
    strokes.moveTo(centre + QPointF(-4.5, -4.5));
    strokes.lineTo(centre + QPointF(4.5, 4.5));
    strokes.moveTo(centre + QPointF(4.5, -4.5));
    strokes.lineTo(centre + QPointF(-4.5, 4.5));
    QPainterPathStroker pen;
    // The two 9-pixel diagonals become filled outlines 1.7 pixels wide, so drawGlyphButton fills
    // them with no pen.
    pen.setWidth(1.7);
    return pen.createStroke(strokes);
}

QPainterPath dashGlyph(QPointF centre)
{
    QPainterPath dash;
    // A 10 by 2 bar whose top edge is on the centre line.
    dash.addRect(QRectF(centre.x() - 5, centre.y(), 10, 2));
    return dash;
}

QPainterPath gearGlyph(QPointF centre)
{
    QPainterPath gear;
    // A disc of radius 4.6 with eight teeth, each 2.6 wide and reaching from radius 3.6 to 6.6
    // every 45 degrees; a hole of radius 2 is cut out last.
    gear.addEllipse(centre, 4.6, 4.6);
    for (int tooth = 0; tooth < 8; ++tooth) {
        QTransform turn;
        turn.translate(centre.x(), centre.y());
        turn.rotate(45.0 * tooth);
        QPainterPath block;
        block.addRect(QRectF(-1.3, -6.6, 2.6, 3.0));
        gear = gear.united(turn.map(block));
    }
    QPainterPath hole;
    hole.addEllipse(centre, 2.0, 2.0);
    return gear.subtracted(hole);
}

QPainterPath glyphPath(Face face, QPointF centre)
{
    if (face == Face::Minimize)
        return dashGlyph(centre);
    if (face == Face::Settings)
        return gearGlyph(centre);
    // Close, and any face without a glyph of its own, gets the cross.
    return crossGlyph(centre);
}

void drawGlyphButton(QPainter& p, QSize size, const Button& button, State state, const Theme& t)
{
    // Red close plates are the same in both editions: everybody knows them.
    const bool isClose = button.face == Face::Close;
    if (state != State::Up) {
        // Hot and Down close plates are fixed reds; other faces take the theme's translucent
        // plates.
        const QColor closePlate = state == State::Hot ? QColor(0xe8484d) : QColor(0xbf353a);
        const QColor plate = state == State::Hot ? t.glyphHover : t.glyphPressed;
        p.setPen(Qt::NoPen);
        p.setBrush(isClose ? closePlate : plate);
        p.drawRoundedRect(QRectF(1, 1, size.width() - 2, size.height() - 2), 3, 3);
    }
    const QPointF centre = QRectF(QPointF(0, 0), size).center() + pressShift(state);
    p.setPen(Qt::NoPen);
    // White on a red close plate; the theme's title text colour everywhere else.
    p.setBrush(isClose && state != State::Up ? QColor(Qt::white) : t.titleText);
    p.drawPath(glyphPath(button.face, centre));
}

QImage drawButton(const QImage& window, const Button& button, State state, const Theme& t)
{
    // Starting from the window's pixels at the button's place makes its background match the
    // window; RGB32 drops the alpha.
    QImage image = window.copy(button.place).convertToFormat(QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    if (button.face == Face::Primary || button.face == Face::Secondary)
        drawTextButton(painter, image.size(), button, state, t);
    else
        drawGlyphButton(painter, image.size(), button, state, t);
    painter.end();
    return image;
}

// ---- Writing the files ----

bool savePicture(const QImage& image, const QString& path)
{
    // The suffix, in any letter case, decides the format.
    const QString format = QFileInfo(path).suffix().toLower();
    if (format == u"gif"_s)
        return writeGif(image, path);
    if (format == u"png"_s)
        return image.convertToFormat(QImage::Format_ARGB32).save(path, "PNG");
    // BMP and JPEG carry no alpha channel.
    return image.convertToFormat(QImage::Format_RGB32).save(path, nullptr, format == u"jpg"_s ? 95 : -1);
}

bool writePicture(const QImage& image, const QDir& folder, const QString& file)
{
    const QString path = folder.filePath(file);
    if (savePicture(image, path))
        return true;
    std::fprintf(stderr, "skingen: cannot write %s\n", qPrintable(QDir::toNativeSeparators(path)));
    return false;
}

// Returns how many files could not be written.
int drawEdition(const Theme& theme, const QDir& programFolder, const QDir& editionFolder)
{
    int failures = 0;
    // Each window is drawn once, written, and then every button state is cut from that same image.
    for (const Picture& picture : pictureTable()) {
        if (!drawnFor(picture.editions, theme.edition))
            continue;
        const QDir& folder = picture.folder == Folder::Edition ? editionFolder : programFolder;
        const QImage window = drawPicture(picture, theme);
        // A failed write is counted and drawing carries on with the next file.
        failures += !writePicture(window, folder, picture.file);
        for (const Button& button : picture.buttons) {
            for (size_t state = 0; state < button.files.size(); ++state) {
                const QImage face = drawButton(window, button, static_cast<State>(state), theme);
                failures += !writePicture(face, folder, button.files[state]);
            }
        }
    }
    return failures;
}

// ---- The main window's image lists ----
//
// One strip per list in <program folder>/image/, the images side by side in list order:
// the connect button (both editions: idle and connected, each disabled/up/hot/down, cut out
// of the edition's main window at the connect slot), the run pictures and the status icons.

constexpr QSize kRunPictureSize{54, 63};
// Two icons of this size side by side make the 30 by 14 strip.
constexpr QSize kStatusIconSize{15, 14};

// The order within each group of four in the connect strip.
enum class ConnectLook { Disabled,
                         Up,
                         Hot,
                         Down };

void drawConnectFace(QPainter& p, QSize size, bool connected, ConnectLook look, const Theme& t)
{
    // Idle invites with the edition's accent; connected shows a calm green "stop" plate.
    QColor top = connected ? QColor(0x5fd068) : t.primaryTop;
    QColor bottom = connected ? QColor(0x2e9d3a) : t.primaryBottom;
    QColor border = connected ? QColor(0x24782d) : t.primaryBorder;
    QColor text = connected ? QColor(Qt::white) : t.primaryText;
    // Disabled is the same grey whether connected or not.
    if (look == ConnectLook::Disabled) {
        top = bottom = QColor(0xb9bec4);
        border = QColor(0x8d939a);
        text = QColor(0xeef0f2);
    } else if (look == ConnectLook::Hot) {
        top = top.lighter(112);
        bottom = bottom.lighter(112);
    } else if (look == ConnectLook::Down) {
        // Swapping the ends, then darkening the new top, makes the pressed plate look sunk.
        std::swap(top, bottom);
        top = top.darker(110);
    }
    const QPointF shift = look == ConnectLook::Down ? QPointF(1, 1) : QPointF(0, 0);
    // The plate sits 3.5 pixels inside the 77 by 70 slot; the slot's body colour shows around it.
    const QRectF plate = QRectF(QPointF(0, 0), size).adjusted(3.5, 3.5, -3.5, -3.5);
    QLinearGradient fill(plate.topLeft(), plate.bottomLeft());
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    p.drawRoundedRect(plate, 10, 10);

    // A power mark above the word.
    const QPointF centre = QPointF(size.width() / 2.0, 25) + shift;
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(text, 2.4, Qt::SolidLine, Qt::RoundCap));
    // Angles count in sixteenths of a degree: starting at 120° and spanning 300° ends at 60°,
    // leaving a gap at the top for the stroke.
    p.drawArc(QRectF(centre.x() - 10, centre.y() - 10, 20, 20), 120 * 16, 300 * 16);
    // The stroke runs from 13 pixels above the centre down to 2 above it, through the arc's gap.
    p.drawLine(centre + QPointF(0, -13), centre + QPointF(0, -2));
    p.setPen(text);
    p.setFont(uiFont(13, true));
    // The word goes in a 22-pixel band starting at y 40, below the mark.
    p.drawText(QRectF(0, 40, size.width(), 22).translated(shift), Qt::AlignCenter,
               connected ? u"停止加速"_s : u"开始加速"_s);
}

QImage drawConnectStrip()
{
    const QSize slot = kMainConnectSlot.size();
    // 2 editions × 2 connection states × 4 looks give 16 faces. The index is edition × 8 +
    // connected × 4 + look; for example, game edition, connected, Hot is 8 + 4 + 2 = 14, at x = 14
    // × 77 = 1078.
    QImage strip(slot.width() * 16, slot.height(), QImage::Format_RGB32);
    QPainter painter(&strip);
    const std::vector<Picture> pictures = pictureTable();
    const auto mainPicture = std::find_if(pictures.begin(), pictures.end(),
                                          [](const Picture& picture) { return picture.kind == Kind::MainWindow; });
    int index = 0;
    for (const Theme& theme : {quillonTheme(), marselTheme()}) {
        // The main window is drawn once per theme; all eight of its faces are cut from it.
        const QImage window = drawPicture(*mainPicture, theme);
        for (const bool connected : {false, true}) {
            for (const ConnectLook look : {ConnectLook::Disabled, ConnectLook::Up, ConnectLook::Hot, ConnectLook::Down}) {
                QImage face = window.copy(kMainConnectSlot).convertToFormat(QImage::Format_RGB32);
                QPainter facePainter(&face);
                facePainter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
                drawConnectFace(facePainter, slot, connected, look, theme);
                facePainter.end();
                painter.drawImage(index++ * slot.width(), 0, face);
            }
        }
    }
    return strip;
}

// A small screen on a stand: grey when idle, amber while working, green with a tick when connected.
void drawRunPicture(QPainter& p, const QRectF& box, int state)
{
    // state picks the screen colour: 0 idle, 1 working, 2 connected.
    const QColor screens[] = {QColor(0x9aa3ad), QColor(0xf2a93b), QColor(0x3cb44b)};
    // The screen is 38 pixels high; the stand and foot are drawn below it, within the 63-pixel
    // height.
    const QRectF screen(box.left() + 3, box.top() + 6, box.width() - 6, 38);
    p.setPen(QPen(QColor(0x3d4650), 2));
    p.setBrush(QColor(0x4a5560));
    p.drawRoundedRect(screen, 4, 4);
    p.setPen(Qt::NoPen);
    p.setBrush(screens[state]);
    p.drawRoundedRect(screen.adjusted(4, 4, -4, -4), 2, 2);
    p.setBrush(QColor(0x4a5560));
    p.drawRect(QRectF(box.center().x() - 4, screen.bottom() + 1, 8, 8));
    p.drawRoundedRect(QRectF(box.left() + 12, screen.bottom() + 9, box.width() - 24, 5), 2, 2);
    const QPointF middle = screen.center();
    p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // Working shows three dots 9 pixels apart; connected shows a tick.
    if (state == 1) {
        for (int dot = -1; dot <= 1; ++dot)
            p.drawPoint(middle + QPointF(dot * 9, 0));
    } else if (state == 2) {
        p.drawPolyline(QPolygonF({middle + QPointF(-9, 0), middle + QPointF(-3, 6), middle + QPointF(9, -7)}));
    }
}

QImage drawRunStrip()
{
    // Three pictures side by side on a transparent background, later saved as PNG.
    QImage strip(kRunPictureSize.width() * 3, kRunPictureSize.height(), QImage::Format_ARGB32_Premultiplied);
    strip.fill(Qt::transparent);
    QPainter painter(&strip);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int state = 0; state < 3; ++state)
        drawRunPicture(painter, QRectF(QPointF(state * kRunPictureSize.width(), 0), kRunPictureSize), state);
    return strip;
}

// Icon 0 warns (red, "!"), icon 1 informs (blue, "i").
QImage drawStatusIconStrip()
{
    QImage strip(kStatusIconSize.width() * 2, kStatusIconSize.height(), QImage::Format_ARGB32_Premultiplied);
    strip.fill(Qt::transparent);
    QPainter painter(&strip);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    for (int icon = 0; icon < 2; ++icon) {
        // A 13-pixel disc in each 15 by 14 cell, one pixel from the cell's left edge.
        const QRectF disc(icon * kStatusIconSize.width() + 1, 0.5, 13, 13);
        painter.setPen(Qt::NoPen);
        painter.setBrush(icon == 0 ? QColor(0xd93a3a) : QColor(0x1e88e5));
        painter.drawEllipse(disc);
        painter.setPen(Qt::white);
        painter.setFont(uiFont(11, true));
        painter.drawText(disc, Qt::AlignCenter, icon == 0 ? u"!"_s : u"i"_s);
    }
    return strip;
}

// Returns how many files could not be written.
int drawMainImageLists(const QDir& imageFolder)
{
    // Each failed write adds 1, giving a count from 0 to 3.
    return !writePicture(drawConnectStrip(), imageFolder, u"ilbutton.bmp"_s)
        + !writePicture(drawRunStrip(), imageFolder, u"ilpc.png"_s)
        + !writePicture(drawStatusIconStrip(), imageFolder, u"ilmsg.png"_s);
}

void warnIfCjkFontMissing()
{
    // Exact family name as registered with the font database.
    if (QFontDatabase::families().contains(QString::fromLatin1(kCjkFamily)))
        return;
    std::fprintf(stderr,
                 "skingen: font \"%s\" is not installed (Debian package fonts-wqy-microhei); "
                 "Chinese texts fall back to another font\n",
                 kCjkFamily);
}

}  // namespace

// The desktop's menu icon, the network edition's mark, as the hicolor theme
// lays it out: <folder>/<size>x<size>/apps/quillon.png.
int drawDesktopIcons(const QDir& themeFolder)
{
    // Returns 1 at once when a folder cannot be made; otherwise returns the number of icons that
    // could not be written.
    int failures = 0;
    for (const int size : {48, 128, 256}) {
        const QString appsPath = themeFolder.filePath(u"%1x%1/apps"_s.arg(size));
        if (!QDir().mkpath(appsPath)) {
            std::fprintf(stderr, "skingen: cannot create the folder %s\n", qPrintable(appsPath));
            return 1;
        }
        QImage icon(size, size, QImage::Format_ARGB32_Premultiplied);
        icon.fill(Qt::transparent);
        QPainter painter(&icon);
        painter.setRenderHint(QPainter::Antialiasing);
        // A margin of 1/16 of the side: 3 pixels around a 42-pixel mark at size 48.
        const double margin = size / 16.0;
        drawLogo(painter, QRectF(margin, margin, size - 2 * margin, size - 2 * margin), quillonTheme());
        painter.end();
        failures += !writePicture(icon, QDir(appsPath), u"quillon.png"_s);
    }
    return failures;
}

int main(int argc, char* argv[])
{
    // The application object has to exist before QFontDatabase and QPainter text drawing can be
    // used.
    QGuiApplication app(argc, argv);
    const QStringList arguments = QGuiApplication::arguments();
    // The --icons form draws only the desktop icons and returns before the font check.
    if (arguments.size() == 3 && arguments.at(1) == u"--icons"_s)
        return drawDesktopIcons(QDir(arguments.at(2))) == 0 ? 0 : 1;
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: skingen <program folder>\n       skingen --icons <hicolor folder>\n");
        return 2;
    }
    warnIfCjkFontMissing();
    const QDir programFolder(arguments.at(1));
    int failures = 0;
    // Both editions in turn; a folder that cannot be made stops the run with 1 before anything is
    // drawn into it.
    for (const Theme& theme : {quillonTheme(), marselTheme()}) {
        const QString editionPath = programFolder.filePath(u"image/"_s + theme.folder);
        if (!QDir().mkpath(editionPath)) {
            std::fprintf(stderr, "skingen: cannot create the folder %s\n", qPrintable(editionPath));
            return 1;
        }
        failures += drawEdition(theme, programFolder, QDir(editionPath));
    }
    // The image lists go straight into image/, shared by both editions.
    failures += drawMainImageLists(QDir(programFolder.filePath(u"image"_s)));
    if (failures > 0) {
        std::fprintf(stderr, "skingen: %d file(s) could not be written\n", failures);
        return 1;
    }
    return 0;
}
