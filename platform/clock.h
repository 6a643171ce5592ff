// Clocks of the probes: the system tick count and the local time as an OLE
// Automation date (days since 1899-12-30, fraction = time of day).
#pragma once

#include <cstdint>

namespace platform {

// Milliseconds since boot, in 32 bits: it wraps about every 49.7 days.
uint32_t tick_count();

// The local time now, to the millisecond, as an OLE Automation date.
double ole_now();

// A local date and time as an OLE Automation date; the date from 1899-12-30 on.
double ole_date(int year, int month, int day, int hour, int minute, int second, int millisecond);

}  // namespace platform
