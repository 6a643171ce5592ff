/*
 * Builds four QLineEdit boxes in a row with dot labels between them and reads or writes them as
 * one 32-bit address. Typing a third digit makes part_edited move focus on and mark the box it
 * moved to. The event filter moves on at a dot or space, and swallows one that comes right after
 * an automatic move. The mark lives only until the next key press.
 */
#include "ui/ip_address_edit.h"

#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include <utility>

namespace {

constexpr int kDigits = 3;

}  // namespace

IpAddressEdit::IpAddressEdit(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int index = 0; index < 4; ++index) {
        auto* part = new QLineEdit(this);
        // The validator keeps each number within 0 to 255 and the length within three digits.
        part->setValidator(new QIntValidator(0, 255, part));
        part->setMaxLength(kDigits);
        part->setAlignment(Qt::AlignCenter);
        part->installEventFilter(this);
        // textEdited fires only for the user's edits, not for setText, so set_address never moves
        // focus.
        connect(part, &QLineEdit::textEdited, this, [this, index] { part_edited(index); });
        m_parts[static_cast<size_t>(index)] = part;
        if (index > 0)
            layout->addWidget(new QLabel(QStringLiteral("."), this));
        layout->addWidget(part);
    }
}

uint32_t IpAddressEdit::address() const
{
    uint32_t address = 0;
    for (const QLineEdit* part : m_parts)
        address = (address << 8) | (static_cast<uint32_t>(part->text().toUInt()) & 0xFF);
    return address;
}

void IpAddressEdit::set_address(uint32_t address)
{
    for (size_t index = 0; index < m_parts.size(); ++index)
        m_parts[index]->setText(QString::number((address >> (8 * (3 - index))) & 0xFF));
}

void IpAddressEdit::clear_address()
{
    for (QLineEdit* part : m_parts)
        part->clear();
}

bool IpAddressEdit::is_blank() const
{
    for (const QLineEdit* part : m_parts)
        if (!part->text().isEmpty())
            return false;
    return true;
}

bool IpAddressEdit::is_partial() const
{
    bool some_empty = false;
    for (const QLineEdit* part : m_parts)
        some_empty = some_empty || part->text().isEmpty();
    return some_empty && !is_blank();
}

void IpAddressEdit::part_edited(int index)
{
    // The last box has no box after it, so a third digit there stays put.
    if (index < 3 && m_parts[static_cast<size_t>(index)]->text().size() == kDigits) {
        QLineEdit* next = m_parts[static_cast<size_t>(index) + 1];
        next->setFocus();
        next->selectAll();
        m_moved_on_to = next;
    }
}

bool IpAddressEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool separator = key->key() == Qt::Key_Period || key->key() == Qt::Key_Space;
    // The mark is cleared on every key press, so it covers only the very next key. A digit typed
    // instead of a dot forgets it.
    QLineEdit* moved_on_to = std::exchange(m_moved_on_to, nullptr);
    if (!separator)
        return QWidget::eventFilter(watched, event);
    // Without this, "185." would move on at the 5 and again at the dot, skipping the second
    // number.
    if (watched == moved_on_to)
        return true;  // the third digit already moved on
    for (size_t index = 0; index + 1 < m_parts.size(); ++index) {
        if (watched == m_parts[index]) {
            m_parts[index + 1]->setFocus();
            m_parts[index + 1]->selectAll();
            return true;
        }
    }
    // A separator in the last box, or any other key, goes to the default handling.
    return QWidget::eventFilter(watched, event);
}
