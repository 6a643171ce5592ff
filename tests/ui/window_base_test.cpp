// The window base: picture buttons, skinned outlines and the private messages.
#include "ui/picture_button.h"
#include "ui/skinned_window.h"
#include "ui/window_message.h"

#include <QApplication>
#include <QBitmap>
#include <QEnterEvent>
#include <QPainter>

#include <gtest/gtest.h>

#include <thread>

namespace {

// A solid 20×10 picture, so the button's size and its centre colour reveal which state's picture
// was drawn.
QPixmap filled(QColor colour)
{
    QPixmap pixmap(20, 10);
    pixmap.fill(colour);
    return pixmap;
}

// Renders the widget and samples the middle pixel, which is (10, 5) for a 20×10 button.
QColor centre_of(QWidget& widget)
{
    const QImage image = widget.grab().toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

TEST(PictureButton, DrawsThePictureOfItsState)
{
    PictureButton button;
    // The pictures are normal, hover, pressed and disabled in that order, and the button takes the
    // picture's size.
    button.set_pictures(filled(Qt::red), filled(Qt::green), filled(Qt::blue), filled(Qt::gray));
    EXPECT_EQ(button.size(), QSize(20, 10));
    EXPECT_EQ(centre_of(button), QColor(Qt::red));

    // An enter event sets the hover state without a real pointer on the offscreen platform.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&button, &enter);
    EXPECT_EQ(centre_of(button), QColor(Qt::green));

    button.setDown(true);
    EXPECT_EQ(centre_of(button), QColor(Qt::blue));

    // Released and disabled, the disabled picture is drawn.
    button.setDown(false);
    button.setEnabled(false);
    EXPECT_EQ(centre_of(button), QColor(Qt::gray));
}

// With no pictures set, the button must still render something and emit clicked exactly once.
TEST(PictureButton, WithoutPicturesItStillDrawsAndClicks)
{
    PictureButton button;
    button.setText(QStringLiteral("确定"));
    button.resize(button.sizeHint());
    int clicks = 0;
    QObject::connect(&button, &QAbstractButton::clicked, [&] { ++clicks; });
    EXPECT_FALSE(button.grab().isNull());
    button.click();
    EXPECT_EQ(clicks, 1);
}

// A window whose picture has a transparent corner.
class ShapedWindow : public SkinnedWindow {
public:
    // apply_shape in the constructor gives the window the picture's size and outline.
    explicit ShapedWindow(const QPixmap& picture) { apply_shape(picture); }
};

TEST(SkinnedWindow, TakesSizeAndOutlineFromThePicture)
{
    // A 40×30 white picture with a 5×5 transparent top-left corner. (2,2) falls outside the mask,
    // while (20,20) and (2,20) stay inside, so only the transparent pixels are cut away.
    QImage image(40, 30, QImage::Format_ARGB32);
    image.fill(Qt::white);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            image.setPixelColor(x, y, Qt::transparent);
    ShapedWindow window(QPixmap::fromImage(image));

    EXPECT_EQ(window.size(), QSize(40, 30));
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_FALSE(window.mask().contains(QPoint(2, 2)));
    EXPECT_TRUE(window.mask().contains(QPoint(20, 20)));
    EXPECT_TRUE(window.mask().contains(QPoint(2, 20)));
}

// Records the private messages it receives.
class MessageSink : public QObject {
public:
    bool event(QEvent* event) override
    {
        // Events below QEvent::User go to QObject. Every event at or above it is cast to
        // WindowMessage and recorded.
        if (event->type() < QEvent::User)
            return QObject::event(event);
        const auto* message = static_cast<WindowMessage*>(event);
        received.push_back({message->id(), message->wparam(), message->lparam()});
        return true;
    }
    std::vector<std::tuple<int, intptr_t, intptr_t>> received;
};

TEST(WindowMessage, KeepsItsNumberAndParametersAndCrossesThreads)
{
    MessageSink sink;
    post_window_message(&sink, kMsgRefreshSelection, 3, 0);
    // The second message comes from another thread, and the join ensures all three are queued
    // before processEvents delivers them.
    std::thread dial([&] { post_window_message(&sink, kMsgLinkState, 1, 1); });
    dial.join();
    post_window_message(&sink, kMsgLoginResult, 3, 2);
    QCoreApplication::processEvents();

    // The expected ids of the three constants, in posting order, with their parameters unchanged.
    const std::vector<std::tuple<int, intptr_t, intptr_t>> expected = {{1280, 3, 0}, {1286, 1, 1}, {1283, 3, 2}};
    EXPECT_EQ(sink.received, expected);
}

}  // namespace
