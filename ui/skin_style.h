// The style of the ordinary controls laid on the skin pictures (labels, check
// boxes, radio buttons, edits, lists), in each edition's colours.
#pragma once

#include <QString>

QString edition_style_sheet(int edition);
