/*
 * Sends every information message and yes/no question through one replaceable handler; by default
 * that handler builds a styled box and runs it modally. Tests install their own handler with
 * set_message_box_handler() and put the returned one back afterwards. make_message_box() can also
 * be called directly to build a box in the edition's colours with Chinese button labels.
 */
#include "ui/message_box.h"

#include "core/kzr_global_context.h"
#include "ui/skin_style.h"

#include <QAbstractButton>

namespace {

class ModalBoxes : public MessageBoxHandler {
public:
    void information(QWidget* parent, const QString& caption, const QString& text) override
    {
        make_message_box(parent, QMessageBox::Information, caption, text, QMessageBox::Ok)->exec();
    }
    bool yes_no(QWidget* parent, const QString& caption, const QString& text) override
    {
        const auto box = make_message_box(parent, QMessageBox::Information, caption, text,
                                          QMessageBox::Yes | QMessageBox::No);
        // Only Yes counts; any other way of ending the box returns false.
        return box->exec() == QMessageBox::Yes;
    }
};

ModalBoxes g_modal_boxes;
MessageBoxHandler* g_handler = &g_modal_boxes;

}  // namespace

void show_information(QWidget* parent, const QString& caption, const QString& text)
{
    g_handler->information(parent, caption, text);
}

bool ask_yes_no(QWidget* parent, const QString& caption, const QString& text)
{
    return g_handler->yes_no(parent, caption, text);
}

MessageBoxHandler* set_message_box_handler(MessageBoxHandler* handler)
{
    MessageBoxHandler* previous = g_handler;
    // A null handler restores the modal default rather than leaving no handler.
    g_handler = handler ? handler : &g_modal_boxes;
    return previous;
}

std::unique_ptr<QMessageBox> make_message_box(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                                              const QString& text, QMessageBox::StandardButtons buttons)
{
    auto box = std::make_unique<QMessageBox>(icon, caption, text, buttons, parent);
    // The owner's style sheet would give the box's labels the owner's text
    // colour on the box's own background; the box brings both colours itself.
    box->setStyleSheet(message_box_style_sheet(g_context ? g_context->versionType : 0));
    const std::pair<QMessageBox::StandardButton, const char*> texts[] = {
        {QMessageBox::Ok, "确定"}, {QMessageBox::Cancel, "取消"}, {QMessageBox::Yes, "是"}, {QMessageBox::No, "否"}};
    for (const auto& [button, label] : texts) {
        // button() is null for a button not in `buttons`, so only the buttons asked for are
        // relabelled.
        if (QAbstractButton* shown = box->button(button))
            shown->setText(QString::fromUtf8(label));
    }
    return box;
}
