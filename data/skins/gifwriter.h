#pragma once

#include <QImage>
#include <QString>

// Writes an image as a GIF89a file. Qt reads GIF but cannot write it, so the skin
// generator carries this small encoder. Colours are reduced to 255 by median cut;
// pixels with alpha below 128 become the transparent colour (index 0).
bool writeGif(const QImage &image, const QString &path);
