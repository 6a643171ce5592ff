#include "ui/skin_style.h"

namespace {

struct Palette {
    const char* text;
    const char* field;
    const char* field_text;
    const char* border;
    const char* accent;
};

// The colours of data/skins/README.md.
constexpr Palette kNetwork{"#1f3b57", "#ffffff", "#1f3b57", "#b3c8dc", "#1e88e5"};
constexpr Palette kGame{"#ececec", "#272a30", "#ececec", "#565b64", "#ff9800"};

}  // namespace

QString edition_style_sheet(int edition)
{
    const Palette& p = edition == 1 ? kGame : kNetwork;
    return QStringLiteral(
               "QLabel, QCheckBox, QRadioButton { color: %1; background: transparent; }"
               "QLineEdit, QComboBox { color: %3; background: %2; border: 1px solid %4; border-radius: 3px;"
               " padding: 2px 4px; selection-background-color: %5; }"
               "QLineEdit:focus, QComboBox:focus { border-color: %5; }"
               "QComboBox QAbstractItemView { color: %3; background: %2; selection-background-color: %5; }"
               "QCheckBox::indicator, QRadioButton::indicator { width: 12px; height: 12px;"
               " border: 1px solid %4; background: %2; }"
               "QCheckBox::indicator { border-radius: 2px; }"
               "QRadioButton::indicator { border-radius: 7px; }"
               "QCheckBox::indicator:checked, QRadioButton::indicator:checked { background: %5; border-color: %5; }")
        .arg(QLatin1String(p.text), QLatin1String(p.field), QLatin1String(p.field_text), QLatin1String(p.border),
             QLatin1String(p.accent));
}
