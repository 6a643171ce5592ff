#pragma once

#include <QImage>
#include <QString>

// Writes an image as a GIF89a file through giflib. Qt reads GIF but cannot write
// it. Colours are reduced by giflib's median-cut quantiser; pixels with alpha
// below 128 become the transparent colour.
bool writeGif(const QImage& image, const QString& path);
