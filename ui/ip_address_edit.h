// An IPv4 address field of four numbers separated by dots, like the
// system's address control: typing a dot or a third digit moves on to the
// next number. A dot typed right after a third digit moved on is taken as
// that move, so "185.12.214.20" typed through lands in its four numbers.
#pragma once

#include <QWidget>

#include <array>
#include <cstdint>

class QLineEdit;

class IpAddressEdit : public QWidget {
    Q_OBJECT

public:
    explicit IpAddressEdit(QWidget* parent = nullptr);

    // The address in host byte order; 0 when every number is empty.
    uint32_t address() const;
    void set_address(uint32_t address);
    // Empties all four numbers.
    void clear_address();
    bool is_blank() const;
    // Some numbers filled and some empty: not an address.
    bool is_partial() const;

    // The four number boxes, for tests that type into them.
    QLineEdit* part(int index) const { return m_parts[static_cast<size_t>(index)]; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void part_edited(int index);

    std::array<QLineEdit*, 4> m_parts{};
    // The number the third digit of the one before moved on to, until the next key.
    QLineEdit* m_moved_on_to = nullptr;
};
