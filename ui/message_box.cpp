#include "ui/message_box.h"

#include <QMessageBox>

namespace {

class ModalBoxes : public MessageBoxHandler {
public:
    void information(QWidget* parent, const QString& caption, const QString& text) override
    {
        QMessageBox::information(parent, caption, text);
    }
    bool yes_no(QWidget* parent, const QString& caption, const QString& text) override
    {
        QMessageBox box(QMessageBox::Information, caption, text, QMessageBox::Yes | QMessageBox::No, parent);
        return box.exec() == QMessageBox::Yes;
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
    g_handler = handler ? handler : &g_modal_boxes;
    return previous;
}
