/*
 * Builds Qt style sheets from two fixed palettes: the game palette for edition 1 and the network
 * palette for any other edition. Each sheet is a template whose numbered placeholders are filled
 * from the palette's colours. The game-window sheet appends fixed dark rules to the game edition's
 * sheet.
 */
#include "ui/skin_style.h"

namespace {

// Colours as CSS strings, in the order edition_style_sheet() numbers them, %1 text to %6 disabled.
struct Palette {
    const char* text;
    const char* field;
    const char* field_text;
    const char* border;
    const char* accent;
    const char* disabled;
};

// The colours of data/skins/README.md; disabled text is halfway to the background.
constexpr Palette kNetwork{"#1f3b57", "#ffffff", "#1f3b57", "#b3c8dc", "#1e88e5", "#9aa8b6"};
constexpr Palette kGame{"#ececec", "#272a30", "#ececec", "#565b64", "#ff9800", "#80848c"};

const Palette& palette_of(int edition)
{
    return edition == 1 ? kGame : kNetwork;
}

}  // namespace

QString edition_style_sheet(int edition)
{
    const Palette& p = palette_of(edition);
    // %2, the field colour, backs the edit fields and the indicators, while labels, check boxes
    // and radio buttons stay transparent over whatever the window paints.
    return QStringLiteral(
               "QLabel, QCheckBox, QRadioButton { color: %1; background: transparent; }"
               "QLabel:disabled, QCheckBox:disabled, QRadioButton:disabled { color: %6; }"
               "QLineEdit, QComboBox { color: %3; background: %2; border: 1px solid %4; border-radius: 3px;"
               " padding: 2px 4px; selection-background-color: %5; lineedit-password-character: 42; }"
               "QLineEdit:focus, QComboBox:focus { border-color: %5; }"
               "QComboBox QAbstractItemView { color: %3; background: %2; selection-background-color: %5; }"
               "QCheckBox::indicator, QRadioButton::indicator { width: 12px; height: 12px;"
               " border: 1px solid %4; background: %2; }"
               "QCheckBox::indicator { border-radius: 2px; }"
               "QRadioButton::indicator { border-radius: 7px; }"
               "QCheckBox::indicator:checked, QRadioButton::indicator:checked { background: %5; border-color: %5; }"
               "QCheckBox::indicator:disabled, QRadioButton::indicator:disabled { border-color: %6; background: %4; }")
        .arg(QLatin1String(p.text), QLatin1String(p.field), QLatin1String(p.field_text), QLatin1String(p.border),
             QLatin1String(p.accent), QLatin1String(p.disabled));
}

QString game_window_style_sheet()
{
    constexpr int kGameEdition = 1;
    // This sheet always uses the game edition, whatever edition is in use. The rules appended
    // after it style the views, headers and tabs that the base sheet leaves alone, and
    // QLabel#hint, whose id selector wins over the base QLabel rule.
    return edition_style_sheet(kGameEdition)
        + QStringLiteral("QTreeWidget, QListView, QTreeView { color: #ececec; background: #272a30;"
                         " border: 1px solid #3a3e46; selection-background-color: #ff9800;"
                         " selection-color: #24170a; }"
                         "QHeaderView::section { color: #ececec; background: #2e3138;"
                         " border: 0; padding: 3px; }"
                         "QTabBar::tab { color: #ececec; background: #383b42; padding: 3px 0px;"
                         " min-width: 15px; margin-right: 1px; font-size: 11px; }"
                         "QTabBar::tab:selected { color: #24170a; background: #ff9800; }"
                         "QLabel#hint { color: #9a9ea6; font-size: 11px; }");
}

QString disabled_text_colour(int edition)
{
    // E.g. "#80848c" for edition 1 and "#9aa8b6" for any other.
    return QLatin1String(palette_of(edition).disabled);
}

QString message_box_style_sheet(int edition)
{
    const Palette& p = palette_of(edition);
    // The placeholders are numbered differently here: %1 text, %2 field colour used as the box's
    // background, %3 border, %4 accent. The disabled colour is not used.
    return QStringLiteral(
               "QMessageBox { background: %2; }"
               "QMessageBox QLabel { color: %1; background: transparent; }"
               "QMessageBox QPushButton { color: %1; background: %2; border: 1px solid %3; border-radius: 3px;"
               " padding: 4px 16px; min-width: 48px; }"
               "QMessageBox QPushButton:hover, QMessageBox QPushButton:focus { border-color: %4; }"
               "QMessageBox QPushButton:pressed { background: %3; }")
        .arg(QLatin1String(p.text), QLatin1String(p.field), QLatin1String(p.border), QLatin1String(p.accent));
}
