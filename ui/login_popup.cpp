/*
 * Shows a frameless, always-on-top note that slides up into the primary screen's bottom-right
 * corner. setup() comes before pop_up(): it loads the edition's pictures and stores the title,
 * text and link, which paintEvent() and the text label then show over the background. pop_up()
 * places the widget just below its resting place, then starts the slide and the single-shot
 * timeout. The timeout and the close button both close the note. A left click elsewhere on it
 * opens the link, but only when the link is an http or https page.
 */
#include "ui/login_popup.h"

#include "platform/process.h"
#include "platform/program_folder.h"
#include "ui/main_window_model.h"
#include "ui/picture_button.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>
#include <QUrl>

namespace {

constexpr QSize kSize{249, 169};
constexpr int kTimeoutSeconds = 15;
constexpr int kSlideMs = 600;
constexpr int kIconTop = 4;
constexpr int kCaptionHeight = 20;  // the background's caption strip, with the product name
constexpr int kTitleBottom = 44;
const QColor kTextColour(18, 91, 124);

struct EditionPictures {
    const char* close;
    const char* close_hot;
    const char* icon;
    const char* background;
};

constexpr EditionPictures kNetworkPictures{"xck01.bmp", "xck02.bmp", "icon.bmp", "background.bmp"};
constexpr EditionPictures kGamePictures{"xck03.bmp", "xck04.bmp", "iconGame.bmp", "backgroundGame.bmp"};

QPixmap program_picture(const char* name)
{
    return QPixmap(QString::fromStdString(platform::program_path(name)));
}

}  // namespace

LoginPopup::LoginPopup(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_text(new QLabel(this))
    , m_close(new PictureButton(this))
    , m_timeout(new QTimer(this))
    , m_slide(new QPropertyAnimation(this, "pos", this))
{
    // Showing the note does not take the focus from the window the user is working in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(kSize);
    setCursor(Qt::PointingHandCursor);
    m_text->setGeometry(54, kTitleBottom, 185, kSize.height() - kTitleBottom - 4);
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Clicks pass through the text to the note itself, so clicking the text opens the link as
    // well.
    m_text->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette palette = m_text->palette();
    palette.setColor(QPalette::WindowText, kTextColour);
    m_text->setPalette(palette);
    m_text->setFont(QGuiApplication::font());
    m_close->setGeometry(215, 0, 34, 20);
    m_close->setText(QStringLiteral("×"));
    m_timeout->setSingleShot(true);
    m_timeout->setInterval(kTimeoutSeconds * 1000);
    m_slide->setDuration(kSlideMs);
    // Closing only hides the widget, so the same note can pop up again after a later setup().
    connect(m_close, &QAbstractButton::clicked, this, &QWidget::close);
    connect(m_timeout, &QTimer::timeout, this, &QWidget::close);
}

void LoginPopup::setup(int edition, const QString& title, const QString& text, const QString& link)
{
    // Edition 1 takes the game pictures; any other value takes the network ones.
    const EditionPictures& pictures = edition == 1 ? kGamePictures : kNetworkPictures;
    m_background = program_picture(pictures.background);
    m_icon = program_picture(pictures.icon);
    const QPixmap close = program_picture(pictures.close);
    const QPixmap close_hot = program_picture(pictures.close_hot);
    m_close->set_pictures(close, close_hot, close_hot);
    // set_pictures() resized the button to its up picture; this puts it back into the caption
    // strip, where the picture is then drawn scaled.
    m_close->setGeometry(215, 0, 34, 20);
    m_title = title;
    m_link = link;
    // The texts keep the service's line ends; a label breaks at "\n" only.
    m_text->setText(QString(text).remove(QLatin1Char('\r')));
    update();
}

QString LoginPopup::text() const
{
    return m_text->text();
}

int LoginPopup::timeout_seconds() const
{
    return m_timeout->interval() / 1000;
}

QRect LoginPopup::resting_place() const
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), kSize);
    // bottomRight() is inclusive, hence the -1: for an area of 1920 by 1040 at the origin it is
    // (1919, 1039), so the top-left lands at (1671, 871) and the note's last pixel is the area's
    // last. Without a primary screen the note goes to (0, 0).
    return QRect(area.bottomRight() - QPoint(kSize.width() - 1, kSize.height() - 1), kSize);
}

void LoginPopup::pop_up()
{
    const QRect place = resting_place();
    // Stopping first lets a second pop_up() restart a slide still in progress from the new start.
    m_slide->stop();
    // The start is one full height lower, just past the available area, e.g. y = 871 + 169 = 1040.
    m_slide->setStartValue(place.topLeft() + QPoint(0, kSize.height()));
    m_slide->setEndValue(place.topLeft());
    move(m_slide->startValue().toPoint());
    show();
    m_slide->start();
    // Each pop-up restarts the whole 15 second countdown.
    m_timeout->start();
}

void LoginPopup::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Without a background picture a plain light fill stands in, so the text stays readable.
    if (m_background.isNull())
        painter.fillRect(rect(), QColor(0xeef4fa));
    else
        painter.drawPixmap(QPoint(0, 0), m_background);  // at its actual size
    if (!m_icon.isNull())
        painter.drawPixmap(12, kCaptionHeight + kIconTop + 8, m_icon);
    QFont bold = font();
    bold.setBold(true);
    painter.setFont(bold);
    painter.setPen(kTextColour);
    // The title box spans y = 24 to 44 (height 44 - 20 - 4 = 20), between the caption strip and
    // the text label.
    painter.drawText(QRect(54, kCaptionHeight + kIconTop, 185, kTitleBottom - kCaptionHeight - kIconTop),
                     Qt::AlignLeft | Qt::AlignVCenter, m_title);
}

void LoginPopup::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        open_link();
    QWidget::mouseReleaseEvent(event);
}

// The link comes from the service: only a web page is handed to the desktop,
// never a file or a program.
void LoginPopup::open_link()
{
    // The link is parsed in the same strict mode as in is_web_page() and handed over fully
    // percent-encoded.
    if (is_web_page(m_link.toStdString()))
        platform::open_with_desktop(QUrl(m_link, QUrl::StrictMode).toString(QUrl::FullyEncoded).toStdString());
}
