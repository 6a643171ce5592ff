// The delays of one run of status probes, timed on the steady clock from the
// moment each probe left to the moment its reply reached the socket (to the
// microsecond) and rounded to whole milliseconds only where they are stored.
// A reply is matched to its probe by the entry index and the `datetime` stamp
// it echoes. An entry's figure is that of the newest of its probes that was
// answered, taken from that probe's first reply: a duplicate, or a late reply
// to an older probe read after a newer one was answered, leaves it alone.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

class ProbeTimes {
public:
    using Moment = std::chrono::steady_clock::time_point;

    // A probe to the entry `index` left at `at`, carrying `datetime`.
    void sent(uint32_t index, double datetime, Moment at);

    // The delay figure a reply for `index` echoing `datetime` and arriving at
    // `arrival` gives its entry, or nullopt when the entry keeps its figure.
    // A stamp that no probe of this run carried (a reply to an earlier run, or
    // a host that alters the stamp) is timed against `ole_arrival`, the local
    // time of arrival as an OLE Automation date, and only counts while the
    // entry has no figure of this run. A reply that arrived counts at least 1 ms.
    std::optional<uint32_t> delay_of_reply(uint32_t index, double datetime, Moment arrival, double ole_arrival);

private:
    struct Sending {
        double datetime;
        Moment at;
    };
    struct Entry {
        std::vector<Sending> sendings;   // in the order they left
        std::optional<size_t> answered;  // the newest sending answered
        bool has_figure = false;
    };
    std::vector<Entry> m_entries;  // by index
};

// A span in whole milliseconds, rounded to the nearest; a negative span is 0,
// one too long for 32 bits the largest u32.
uint32_t whole_milliseconds(std::chrono::nanoseconds span);
