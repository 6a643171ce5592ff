// A small graph of the connection's delay and loss to its node: one point a
// second over the last minutes, the newest at the right. Answered seconds
// draw a line at their delay; a lost second is a red stroke from top to
// bottom. The newest figures stand in the top right corner.
#pragma once

#include "servers/delay_history.h"

#include <QWidget>

#include <optional>

class DelayGraph : public QWidget {
    Q_OBJECT

public:
    explicit DelayGraph(QWidget* parent = nullptr);

    // One second's figure: the delay, or nullopt when the probe was lost.
    void add(std::optional<uint32_t> delay_ms);
    void clear();
    const DelayHistory& history() const { return m_history; }

    // The delay at the top edge: the largest kept, with room above, in steps
    // of 50 ms (at least 50 ms).
    uint32_t scale_ms() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DelayHistory m_history;
};
