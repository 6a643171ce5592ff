#include "gifwriter.h"

#include <QByteArray>
#include <QHash>
#include <QSaveFile>

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

constexpr int kPaletteSize = 256;
constexpr uint8_t kTransparentIndex = 0;
constexpr int kMinCodeSize = 8;

struct ColourCount {
    QRgb rgb;
    int count;
};
using Box = std::vector<ColourCount>;

bool isOpaque(QRgb pixel) { return qAlpha(pixel) >= 128; }

int channelOf(QRgb rgb, int channel)
{
    switch (channel) {
    case 0: return qRed(rgb);
    case 1: return qGreen(rgb);
    default: return qBlue(rgb);
    }
}

Box opaqueColours(const QImage &image)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (isOpaque(line[x]))
                ++counts[line[x] | 0xff000000u];
        }
    }
    Box colours;
    colours.reserve(counts.size());
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        colours.push_back({it.key(), it.value()});
    return colours;
}

struct Spread {
    int channel = 0;
    int range = 0;
};

Spread widestChannel(const Box &box)
{
    Spread widest;
    for (int channel = 0; channel < 3; ++channel) {
        const auto byChannel = [channel](const ColourCount &a, const ColourCount &b) {
            return channelOf(a.rgb, channel) < channelOf(b.rgb, channel);
        };
        const auto [low, high] = std::minmax_element(box.begin(), box.end(), byChannel);
        const int range = channelOf(high->rgb, channel) - channelOf(low->rgb, channel);
        if (range > widest.range)
            widest = {channel, range};
    }
    return widest;
}

// Cuts a box at the pixel-weighted median of its widest channel; both halves keep a colour.
std::pair<Box, Box> splitBox(Box box, int channel)
{
    std::sort(box.begin(), box.end(), [channel](const ColourCount &a, const ColourCount &b) {
        return channelOf(a.rgb, channel) < channelOf(b.rgb, channel);
    });
    long long total = 0;
    for (const ColourCount &colour : box)
        total += colour.count;
    long long seen = 0;
    size_t cut = 1;
    for (; cut + 1 < box.size(); ++cut) {
        seen += box[cut - 1].count;
        if (seen * 2 >= total)
            break;
    }
    return {Box(box.begin(), box.begin() + static_cast<std::ptrdiff_t>(cut)),
            Box(box.begin() + static_cast<std::ptrdiff_t>(cut), box.end())};
}

QRgb averageColour(const Box &box)
{
    long long r = 0, g = 0, b = 0, total = 0;
    for (const ColourCount &colour : box) {
        r += static_cast<long long>(qRed(colour.rgb)) * colour.count;
        g += static_cast<long long>(qGreen(colour.rgb)) * colour.count;
        b += static_cast<long long>(qBlue(colour.rgb)) * colour.count;
        total += colour.count;
    }
    return qRgb(static_cast<int>(r / total), static_cast<int>(g / total), static_cast<int>(b / total));
}

// Median cut that always splits the box with the widest colour range, so smooth
// gradients keep their steps even when a flat area covers most of the picture.
std::vector<QRgb> medianCutPalette(Box colours, size_t maxColours)
{
    if (colours.empty())
        return {};
    std::vector<Box> boxes{std::move(colours)};
    while (boxes.size() < maxColours) {
        const auto widest = std::max_element(boxes.begin(), boxes.end(), [](const Box &a, const Box &b) {
            return widestChannel(a).range < widestChannel(b).range;
        });
        const Spread spread = widestChannel(*widest);
        if (spread.range == 0)
            break;
        auto [low, high] = splitBox(std::move(*widest), spread.channel);
        *widest = std::move(low);
        boxes.push_back(std::move(high));
    }
    std::vector<QRgb> palette;
    for (const Box &box : boxes)
        palette.push_back(averageColour(box));
    return palette;
}

int squaredDistance(QRgb a, QRgb b)
{
    const int dr = qRed(a) - qRed(b);
    const int dg = qGreen(a) - qGreen(b);
    const int db = qBlue(a) - qBlue(b);
    return dr * dr + dg * dg + db * db;
}

// Palette entries start at 1 in the file; 0 is the transparent colour.
uint8_t nearestIndex(QRgb rgb, const std::vector<QRgb> &palette)
{
    size_t best = 0;
    for (size_t i = 1; i < palette.size(); ++i) {
        if (squaredDistance(rgb, palette[i]) < squaredDistance(rgb, palette[best]))
            best = i;
    }
    return static_cast<uint8_t>(best + 1);
}

std::vector<uint8_t> paletteIndices(const QImage &image, const std::vector<QRgb> &palette)
{
    std::vector<uint8_t> indices;
    indices.reserve(static_cast<size_t>(image.width()) * static_cast<size_t>(image.height()));
    QHash<QRgb, uint8_t> known;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (!isOpaque(line[x])) {
                indices.push_back(kTransparentIndex);
                continue;
            }
            const QRgb rgb = line[x] | 0xff000000u;
            auto found = known.find(rgb);
            if (found == known.end())
                found = known.insert(rgb, nearestIndex(rgb, palette));
            indices.push_back(found.value());
        }
    }
    return indices;
}

// Packs variable-width codes least significant bit first, as GIF requires.
class CodeWriter
{
public:
    void put(int code, int width)
    {
        buffer_ |= static_cast<uint32_t>(code) << bitCount_;
        bitCount_ += width;
        while (bitCount_ >= 8) {
            bytes_.append(static_cast<char>(buffer_ & 0xffu));
            buffer_ >>= 8;
            bitCount_ -= 8;
        }
    }

    QByteArray finish()
    {
        if (bitCount_ > 0)
            bytes_.append(static_cast<char>(buffer_ & 0xffu));
        return bytes_;
    }

private:
    QByteArray bytes_;
    uint32_t buffer_ = 0;
    int bitCount_ = 0;
};

QByteArray lzwCompress(const std::vector<uint8_t> &indices)
{
    constexpr int kClearCode = 1 << kMinCodeSize;
    constexpr int kEndCode = kClearCode + 1;
    constexpr int kFirstWidth = kMinCodeSize + 1;
    constexpr int kLastCode = 4095;

    std::unordered_map<uint32_t, int> table;
    int width = kFirstWidth;
    int nextCode = kEndCode + 1;
    CodeWriter out;
    out.put(kClearCode, width);
    int prefix = indices.front();
    for (size_t i = 1; i < indices.size(); ++i) {
        const uint32_t key = (static_cast<uint32_t>(prefix) << 8) | indices[i];
        if (const auto found = table.find(key); found != table.end()) {
            prefix = found->second;
            continue;
        }
        out.put(prefix, width);
        const int added = nextCode++;
        table.emplace(key, added);
        if (added >= (1 << width))
            ++width;
        if (added == kLastCode) {
            out.put(kClearCode, width);
            table.clear();
            width = kFirstWidth;
            nextCode = kEndCode + 1;
        }
        prefix = indices[i];
    }
    out.put(prefix, width);
    out.put(kEndCode, width);
    return out.finish();
}

void appendWord(QByteArray &gif, int value)
{
    gif.append(static_cast<char>(value & 0xff));
    gif.append(static_cast<char>((value >> 8) & 0xff));
}

void appendSubBlocks(QByteArray &gif, const QByteArray &data)
{
    for (qsizetype at = 0; at < data.size(); at += 255) {
        const qsizetype length = std::min<qsizetype>(255, data.size() - at);
        gif.append(static_cast<char>(length));
        gif.append(data.mid(at, length));
    }
    gif.append('\0');
}

void appendColourTable(QByteArray &gif, const std::vector<QRgb> &palette)
{
    std::vector<QRgb> table{qRgb(0, 0, 0)};
    table.insert(table.end(), palette.begin(), palette.end());
    table.resize(kPaletteSize, qRgb(0, 0, 0));
    for (const QRgb rgb : table) {
        gif.append(static_cast<char>(qRed(rgb)));
        gif.append(static_cast<char>(qGreen(rgb)));
        gif.append(static_cast<char>(qBlue(rgb)));
    }
}

} // namespace

bool writeGif(const QImage &image, const QString &path)
{
    if (image.isNull())
        return false;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    const std::vector<QRgb> palette = medianCutPalette(opaqueColours(argb), kPaletteSize - 1);

    QByteArray gif("GIF89a");
    appendWord(gif, argb.width());
    appendWord(gif, argb.height());
    gif.append(static_cast<char>(0xf7)); // global colour table, 8 bits per primary, 256 entries
    gif.append('\0');                    // background colour index
    gif.append('\0');                    // square pixels
    appendColourTable(gif, palette);
    // Graphic control extension: no animation, colour index 0 is transparent.
    gif.append("\x21\xf9\x04\x01\x00\x00\x00\x00", 8);
    gif.append('\x2c'); // image descriptor: whole canvas, global colours, not interlaced
    appendWord(gif, 0);
    appendWord(gif, 0);
    appendWord(gif, argb.width());
    appendWord(gif, argb.height());
    gif.append('\0');
    gif.append(static_cast<char>(kMinCodeSize));
    appendSubBlocks(gif, lzwCompress(paletteIndices(argb, palette)));
    gif.append('\x3b');

    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(gif) == gif.size() && file.commit();
}
