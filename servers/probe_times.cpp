/*
 * Keeps, for each entry index, every probe sent with its stamp and steady-clock moment, and turns
 * replies into delay figures. sent and delay_of_reply both grow the table on demand, so either may
 * come first for an index.
 */
#include "servers/probe_times.h"

#include "servers/speed_probe.h"

#include <limits>

void ProbeTimes::sent(uint32_t index, double datetime, Moment at)
{
    if (index >= m_entries.size())
        m_entries.resize(static_cast<size_t>(index) + 1);
    m_entries[index].sendings.push_back(Sending{datetime, at});
}

std::optional<uint32_t> ProbeTimes::delay_of_reply(uint32_t index, double datetime, Moment arrival, double ole_arrival)
{
    if (index >= m_entries.size())
        m_entries.resize(static_cast<size_t>(index) + 1);
    Entry& entry = m_entries[index];
    // Searches the newest sending first, so a stamp carried twice matches its latest sending.
    for (size_t sending = entry.sendings.size(); sending-- > 0;) {
        if (entry.sendings[sending].datetime != datetime)
            continue;
        // A reply to the sending already answered, or to an older one, is a duplicate or late and
        // leaves the figure.
        if (entry.answered && *entry.answered >= sending)
            return std::nullopt;
        entry.answered = sending;
        entry.has_figure = true;
        return arrived_delay(whole_milliseconds(arrival - entry.sendings[sending].at));
    }
    // An unmatched stamp counts only while no reply of this run has given a figure.
    if (entry.has_figure)
        return std::nullopt;
    return arrived_delay(milliseconds_between(datetime, ole_arrival));
}

uint32_t whole_milliseconds(std::chrono::nanoseconds span)
{
    constexpr int64_t kHalf = 500'000;
    constexpr int64_t kPerMillisecond = 1'000'000;
    constexpr int64_t kLargest = std::numeric_limits<uint32_t>::max();
    if (span <= std::chrono::nanoseconds::zero())
        return 0;
    // Rounds half up: 1,499,999 ns gives 1 ms, and 1,500,000 ns gives 2 ms.
    const int64_t milliseconds = span.count() / kPerMillisecond + (span.count() % kPerMillisecond >= kHalf ? 1 : 0);
    return static_cast<uint32_t>(milliseconds < kLargest ? milliseconds : kLargest);
}
