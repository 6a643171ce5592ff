// The program's message boxes as the user sees them: readable in both skins
// whichever window owns them, captioned as asked, with Chinese buttons, and
// placed over their owner.
#include "ui/message_box.h"

#include "core/kzr_global_context.h"
#include "ui/screenshot.h"
#include "ui/skin_style.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// WCAG relative luminance and contrast ratio.
double luminance(const QColor& colour)
{
    // Each sRGB channel is turned into linear light: a straight division below 0.03928, and a 2.4
    // power curve above it. White (1.0) maps to 1.0, so white's luminance is 1.
    const auto linear = [](double channel) {
        return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
}

// The ratio runs from 1 for equal colours up to 21 for black on white: (1 + 0.05) / (0 + 0.05).
double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast of the box's message as drawn: the background beside the text
// against the text's strongest pixel.
double drawn_text_contrast(QMessageBox& box)
{
    // The box is rendered to an image and its text label is found by the object name QMessageBox
    // gives it. The label's rectangle is clipped to the image so every pixel read stays inside it.
    // The background colour is taken from the label area's top-left pixel.
    const QImage image = box.grab().toImage();
    const auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    EXPECT_NE(label, nullptr);
    if (!label)
        return 0;
    const QRect area = label->geometry() & image.rect();
    const QColor background = image.pixelColor(area.topLeft());
    // The search starts at 1, the lowest possible ratio, so an empty area yields 1 and fails the
    // 4.5 check.
    double strongest = 1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            strongest = std::max(strongest, contrast(image.pixelColor(x, y), background));
    return strongest;
}

QStringList button_texts(const QMessageBox& box)
{
    QStringList texts;
    for (const QAbstractButton* button : box.buttons())
        texts << button->text();
    // The texts are sorted so the comparison does not depend on the order the style lays the
    // buttons out in; the expected lists are written already sorted.
    texts.sort();
    return texts;
}

// The parameter is the edition (0 or 1). It selects both versionType and the owner's style sheet.
class MessageBoxTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { kzr_global_context_init(); }
    void TearDown() override { kzr_global_context_free(); }
};

TEST_P(MessageBoxTest, EveryKindReadsInTheEditionsSkinOverItsOwner)
{
    const int edition = GetParam();
    g_context->versionType = static_cast<uint8_t>(edition);
    // A window of the edition: its style sheet colours its labels for its own background.
    QWidget owner;
    owner.setStyleSheet(edition_style_sheet(edition));
    owner.setGeometry(200, 150, 685, 464);
    owner.show();

    const struct {
        const char* kind;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
        const char* text;
        QStringList expected_buttons;
    } cases[] = {
        {"information", QMessageBox::Information, QMessageBox::Ok, "账号密码错误！", {QStringLiteral("确定")}},
        {"question", QMessageBox::Information, QMessageBox::Yes | QMessageBox::No, "因服务器人满无法进入，是否充值?\r\n1、付费用户不受限制，可以随时进入服务器；\r\n2、同时，还可以享受高质量付费专用服务器。", {QStringLiteral("否"), QStringLiteral("是")}},
        {"warning", QMessageBox::Warning, QMessageBox::Ok, "找不到皮肤文件，请重新安装：\nimage/Marsel/main.png", {QStringLiteral("确定")}},
        {"ok-cancel", QMessageBox::Information, QMessageBox::Ok | QMessageBox::Cancel, "请在列表中选中要编辑的游戏", {QStringLiteral("取消"), QStringLiteral("确定")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // Each kind is shown twice, once over the styled owner and once with no owner, and must
        // reach a 4.5 contrast both times. Only the owned box is checked for centring (within 4
        // pixels of Manhattan offset) and saved as a screenshot.
        for (QWidget* parent : {&owner, static_cast<QWidget*>(nullptr)}) {
            const auto box = make_message_box(parent, c.icon, QStringLiteral("提示"), QString::fromUtf8(c.text), c.buttons);
            box->show();
            // Processing events lets the shown box lay out and be placed before its title,
            // buttons, pixels and position are read.
            QCoreApplication::processEvents();
            EXPECT_EQ(box->windowTitle(), QStringLiteral("提示"));
            EXPECT_EQ(button_texts(*box), c.expected_buttons);
            EXPECT_GE(drawn_text_contrast(*box), 4.5) << (parent ? "over its owner" : "without an owner");
            if (parent) {
                const QPoint offset = box->frameGeometry().center() - owner.frameGeometry().center();
                EXPECT_LE(offset.manhattanLength(), 4) << "centred on its owner";
                save_screenshot(*box, QStringLiteral("message-box-%1-%2.png").arg(edition == 1 ? "marsel" : "quillon", QLatin1String(c.kind)));
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Editions, MessageBoxTest, ::testing::Values(0, 1));

}  // namespace
