// The style of the ordinary controls laid on the skin pictures (labels, check
// boxes, radio buttons, edits, lists), in each edition's colours.
#pragma once

#include <QString>

QString edition_style_sheet(int edition);

// The game windows' lists, tabs and hint texts on top of the game edition's style.
QString game_window_style_sheet();

// The colour of a disabled control's text in the edition.
QString disabled_text_colour(int edition);

// A message box in the edition's colours: its own background and text, so it
// reads the same whichever window owns it.
QString message_box_style_sheet(int edition);
