/*
 * Paints a delay history as a widget. add and clear change the kept DelayHistory and ask for a
 * repaint. paintEvent draws the frame and a midline, then a red vertical stroke for each lost
 * point and a green line through the answered ones, scaled by scale_ms. The scale and both corner
 * texts are worked out from the history on each paint, so the history is the only state kept.
 */
#include "ui/delay_graph.h"

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr uint32_t kScaleStepMs = 50;
const QColor kBackground(30, 32, 36);
const QColor kGrid(70, 74, 80);
const QColor kDelayLine(96, 200, 96);
const QColor kLoss(220, 70, 60);
const QColor kText(200, 200, 200);
const QColor kTextBacking(30, 32, 36, 200);

}  // namespace

DelayGraph::DelayGraph(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("delayGraph"));
}

void DelayGraph::add(std::optional<uint32_t> delay_ms)
{
    m_history.add(delay_ms);
    update();
}

void DelayGraph::clear()
{
    m_history.clear();
    update();
}

uint32_t DelayGraph::scale_ms() const
{
    // Adds a fifth for room, then rounds up to the next step. A largest delay of 120 gives 144,
    // then 144 / 50 = 2, so (2 + 1) * 50 = 150. A largest of 125 gives exactly 150, which still
    // steps up to 200, and an empty history gives 50.
    const uint32_t with_room = m_history.largest() + m_history.largest() / 5;
    return (with_room / kScaleStepMs + 1) * kScaleStepMs;
}

void DelayGraph::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.fillRect(rect(), kBackground);
    painter.setPen(kGrid);
    painter.drawRect(area);
    painter.drawLine(QPointF(area.left(), area.center().y()), QPointF(area.right(), area.center().y()));

    // Slot i of the capacity sits at its place from the left; the newest
    // point takes the rightmost slot, so the graph fills in from the right.
    const auto& points = m_history.points();
    // This is the gap between slots. At least one gap is used, so a capacity of one does not
    // divide by zero.
    const double step = area.width() / static_cast<double>(std::max<size_t>(m_history.capacity() - 1, 1));
    // The newest point sits at the right edge. With 3 points and a step of 5, the first one is
    // drawn 10 to its left.
    const double first_x = area.right() - step * static_cast<double>(points.size() - 1);
    const double scale = scale_ms();
    QPainterPath line;
    bool drawing = false;
    painter.setPen(QPen(kLoss, 1));
    for (size_t i = 0; i < points.size(); ++i) {
        const double x = first_x + step * static_cast<double>(i);
        if (!points[i]) {
            painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
            // A loss breaks the line, so the next answered point starts a new subpath instead of
            // being joined across the gap.
            drawing = false;
            continue;
        }
        // Delays above the scale are clamped to the top edge.
        const double y = area.bottom() - area.height() * std::min(1.0, *points[i] / scale);
        if (drawing)
            line.lineTo(x, y);
        else
            line.moveTo(x, y);
        drawing = true;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(kDelayLine, 1.5));
    painter.drawPath(line);

    // The texts stand at the top, where the room left above the largest
    // delay keeps them clear of the line; a backing keeps them readable.
    QFont small = font();
    small.setPixelSize(10);
    painter.setFont(small);
    const QRectF text_area = area.adjusted(3, 1, -3, -1);
    const QString scale_text = QString::number(scale_ms()) + QStringLiteral("ms");
    const QString figures = QString::fromStdString(node_figures_text(m_history));
    for (const auto& [text, alignment] : {std::pair{scale_text, Qt::AlignLeft}, std::pair{figures, Qt::AlignRight}}) {
        if (text.isEmpty())
            continue;
        const QRectF bounds = painter.boundingRect(text_area, alignment | Qt::AlignTop, text);
        painter.fillRect(bounds.adjusted(-2, 0, 2, 0), kTextBacking);
        painter.setPen(kText);
        painter.drawText(bounds, alignment | Qt::AlignTop, text);
    }
}
