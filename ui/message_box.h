// The program's message boxes. Windows ask through these functions, so the
// window tests can answer instead of a user.
#pragma once

#include <QMessageBox>
#include <QString>

#include <memory>

class QWidget;

// A message with an information icon and an OK button.
void show_information(QWidget* parent, const QString& caption, const QString& text);

// A Yes/No question with an information icon; true for Yes.
bool ask_yes_no(QWidget* parent, const QString& caption, const QString& text);

// Who answers the boxes; the default shows them to the user.
class MessageBoxHandler {
public:
    virtual ~MessageBoxHandler() = default;
    virtual void information(QWidget* parent, const QString& caption, const QString& text) = 0;
    virtual bool yes_no(QWidget* parent, const QString& caption, const QString& text) = 0;
};

// Replaces the handler until the returned previous one is set back.
MessageBoxHandler* set_message_box_handler(MessageBoxHandler* handler);

// A box as the program shows it: in the colours of the edition in use, whatever
// the style of its owner, with Chinese button texts (确定, 取消, 是, 否), and
// centred on its owner. `buttons` is any of Ok, Cancel, Yes and No.
std::unique_ptr<QMessageBox> make_message_box(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                                              const QString& text, QMessageBox::StandardButtons buttons);
