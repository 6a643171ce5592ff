/*
 * Writes an image as an 8-bit GIF. The image is converted to ARGB32 and split into three colour
 * planes for giflib's quantiser, which returns a palette and one palette index per pixel. When any
 * pixel has alpha below 128, one palette entry is given up for transparency and those pixels point
 * at it. encode streams the GIF through giflib into a QSaveFile by way of the writeToFile
 * callback, and writeGif commits the file only when encoding succeeded, so a failure leaves any
 * earlier file at the path untouched.
 */
#include "gifwriter.h"

#include <QSaveFile>

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <vector>

namespace {

// The palette always has 256 entries, matching the 8-bit colour resolution given in the screen
// descriptor.
constexpr int kPaletteSize = 256;

// Alpha 128 to 255 counts as opaque; 127 and below becomes the transparent colour.
bool isOpaque(QRgb pixel) { return qAlpha(pixel) >= 128; }

// One byte plane per channel, as the quantiser takes them.
struct Planes {
    std::vector<GifByteType> red, green, blue;
};

Planes planesOf(const QImage& image)
{
    // Planes and indices are row-major with a stride of the image width; encode relies on this
    // when it hands one row at a time to EGifPutLine.
    const size_t count = size_t(image.width()) * size_t(image.height());
    Planes planes{std::vector<GifByteType>(count), std::vector<GifByteType>(count), std::vector<GifByteType>(count)};
    size_t at = 0;
    for (int y = 0; y < image.height(); ++y) {
        // The cast holds only for a 32-bit format; writeGif converts the image to ARGB32 before
        // calling this.
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x, ++at) {
            planes.red[at] = GifByteType(qRed(line[x]));
            planes.green[at] = GifByteType(qGreen(line[x]));
            planes.blue[at] = GifByteType(qBlue(line[x]));
        }
    }
    return planes;
}

// The quantiser may use all 256 entries; the transparent colour then takes
// the least used one, whose pixels move to the nearest remaining colour.
int freeIndexFor(std::vector<GifByteType>& indices, std::array<GifColorType, kPaletteSize>& palette, int used)
{
    // With spare entries the first unused index is free. For example, used = 200 gives index 200,
    // whose palette entry is still zero from the value-initialised array.
    if (used < kPaletteSize)
        return used;
    std::array<size_t, kPaletteSize> uses{};
    for (GifByteType index : indices)
        ++uses[index];
    // min_element returns the first lowest count, so an entry that no pixel uses is picked before
    // any used one.
    const int freed = int(std::min_element(uses.begin(), uses.end()) - uses.begin());
    auto distance = [&](int a, int b) {
        const int dr = palette[a].Red - palette[b].Red, dg = palette[a].Green - palette[b].Green,
                  db = palette[a].Blue - palette[b].Blue;
        return dr * dr + dg * dg + db * db;
    };
    // Starting at an index other than freed means freed is never measured against itself.
    int nearest = freed == 0 ? 1 : 0;
    for (int i = 0; i < kPaletteSize; ++i)
        if (i != freed && distance(i, freed) < distance(nearest, freed))
            nearest = i;
    // Only the freed entry's pixels move; its palette colour stays, and writeGif then points the
    // transparent pixels at it.
    std::replace(indices.begin(), indices.end(), GifByteType(freed), GifByteType(nearest));
    return freed;
}

int writeToFile(GifFileType* gif, const GifByteType* data, int length)
{
    // UserData holds the QSaveFile given to EGifOpen; QIODevice::write returns the bytes written,
    // or -1 on failure.
    auto* file = static_cast<QSaveFile*>(gif->UserData);
    return int(file->write(reinterpret_cast<const char*>(data), length));
}

bool encode(QSaveFile& file, const QImage& image, std::vector<GifByteType>& indices,
            const std::array<GifColorType, kPaletteSize>& palette, int transparent)
{
    int error = 0;
    GifFileType* gif = EGifOpen(&file, writeToFile, &error);
    if (!gif)
        return false;
    // Selects GIF89a, which the graphics control extension for transparency needs.
    EGifSetGifVersion(gif, true);
    ColorMapObject* map = GifMakeMapObject(kPaletteSize, palette.data());
    bool ok = map && EGifPutScreenDesc(gif, image.width(), image.height(), 8, 0, map) == GIF_OK;
    if (ok && transparent >= 0) {
        // Only the transparent index is set: no disposal method, no user input, no delay.
        GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, transparent};
        GifByteType extension[4];
        EGifGCBToExtension(&control, extension);
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, sizeof extension, extension) == GIF_OK;
    }
    ok = ok && EGifPutImageDesc(gif, 0, 0, image.width(), image.height(), false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < image.height(); ++y)
        ok = EGifPutLine(gif, indices.data() + size_t(y) * size_t(image.width()), image.width()) == GIF_OK;
    GifFreeMapObject(map);
    // The file is closed even after an earlier failure so giflib frees its state; success needs
    // both the close and every earlier step.
    return EGifCloseFile(gif, &error) == GIF_OK && ok;
}

}  // namespace

bool writeGif(const QImage& source, const QString& path)
{
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    Planes planes = planesOf(image);
    std::vector<GifByteType> indices(planes.red.size());
    std::array<GifColorType, kPaletteSize> palette{};
    // In and out: the largest number of colours allowed goes in, and the number produced comes
    // out.
    int used = kPaletteSize;
    if (GifQuantizeBuffer(unsigned(image.width()), unsigned(image.height()), &used, planes.red.data(),
                          planes.green.data(), planes.blue.data(), indices.data(), palette.data())
        != GIF_OK)
        return false;

    // The scan stops at the first row holding a pixel that is not opaque.
    bool anyTransparent = false;
    for (int y = 0; y < image.height() && !anyTransparent; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        anyTransparent = std::any_of(line, line + image.width(), [](QRgb pixel) { return !isOpaque(pixel); });
    }
    // -1 tells encode to write no graphics control extension.
    int transparent = -1;
    if (anyTransparent) {
        transparent = freeIndexFor(indices, palette, used);
        size_t at = 0;
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x, ++at)
                if (!isOpaque(line[x]))
                    indices[at] = GifByteType(transparent);
        }
    }

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // commit() runs only after a successful encode; without it QSaveFile throws the temporary file
    // away.
    return encode(file, image, indices, palette, transparent) && file.commit();
}
