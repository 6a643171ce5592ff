// Answers the program's message boxes in window tests and keeps what they said.
#pragma once

#include "ui/message_box.h"

#include <QString>
#include <QStringList>

// Installs itself as the message box handler while alive and restores the previous handler when
// destroyed, so nested instances must end in reverse order. Each box adds "caption|text" to shown.
// yes_no answers with answer_yes, which is false unless set.
class RecordedBoxes : public MessageBoxHandler {
public:
    RecordedBoxes() { m_previous = set_message_box_handler(this); }
    ~RecordedBoxes() override { set_message_box_handler(m_previous); }

    void information(QWidget*, const QString& caption, const QString& text) override { shown << caption + "|" + text; }
    bool yes_no(QWidget*, const QString& caption, const QString& text) override
    {
        shown << caption + "|" + text;
        return answer_yes;
    }

    QStringList shown;
    bool answer_yes = false;

private:
    MessageBoxHandler* m_previous = nullptr;
};
