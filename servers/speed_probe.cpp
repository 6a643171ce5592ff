/*
 * Writes and reads the byte layouts of the speed test's status and echo probes, and turns spans
 * between OLE Automation dates into milliseconds. Every number is written and read one byte at a
 * time, least significant byte first. Doubles travel as their IEEE bits through bit_cast, so the
 * layout does not depend on the host's byte order. The long probe is the 31-byte header followed
 * by a 20-byte stat. The short probe keeps its stat in the header's bytes 11-30, and the echo
 * probe is an index and a timestamp in 16 bytes.
 */
#include "servers/speed_probe.h"

#include <bit>
#include <cmath>
#include <limits>

namespace {

constexpr double kMillisecondsPerDay = 86400000.0;
constexpr uint8_t kCommandStatus = 1;
// In a short reply the stat begins at byte 11, so its online field sits at 11 + 12 = 23 and its
// time field, read back as the tick, sits at 11 + 16 = 27.
constexpr size_t kShortIdOffset = 11;
constexpr size_t kShortOnlineOffset = 23;
constexpr size_t kShortTickOffset = 27;

// Little-endian: 0x01020304 is written as the bytes 04 03 02 01.
void put_u32(uint8_t* out, uint32_t value)
{
    for (int byte = 0; byte < 4; ++byte)
        out[byte] = static_cast<uint8_t>(value >> (8 * byte));
}

void put_f64(uint8_t* out, double value)
{
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    for (int byte = 0; byte < 8; ++byte)
        out[byte] = static_cast<uint8_t>(bits >> (8 * byte));
}

uint32_t get_u32(const uint8_t* in)
{
    uint32_t value = 0;
    // Walks from the last byte down, so the first byte ends up least significant; this is the
    // inverse of put_u32.
    for (int byte = 3; byte >= 0; --byte)
        value = (value << 8) | in[byte];
    return value;
}

double get_f64(const uint8_t* in)
{
    uint64_t bits = 0;
    for (int byte = 7; byte >= 0; --byte)
        bits = (bits << 8) | in[byte];
    return std::bit_cast<double>(bits);
}

void put_stat(uint8_t* out, const Tserv_stat& stat)
{
    put_u32(out, stat.id);
    put_f64(out + 4, stat.datetime);
    put_u32(out + 12, stat.online);
    put_u32(out + 16, stat.time);
}

// flag, cmd 1, stat 0, len 20, data 0; the bytes after them stay zero.
void put_header(uint8_t* out, uint8_t flag)
{
    out[0] = flag;
    out[1] = kCommandStatus;
    out[2] = 0;
    // Bytes 3-6 hold 20, the size of a stat, even in the short probe, whose stat is written
    // afterwards over bytes 11-30.
    put_u32(out + 3, static_cast<uint32_t>(kStatSize));
    put_u32(out + 7, 0);
}

}  // namespace

LongProbe encode_long_probe(const Tserv_stat& stat)
{
    LongProbe probe{};
    put_header(probe.data(), 0);
    put_stat(probe.data() + kProbeHeaderSize, stat);
    return probe;
}

ShortProbe encode_short_probe(const Tserv_stat& stat)
{
    ShortProbe probe{};
    put_header(probe.data(), 1);
    put_stat(probe.data() + kShortIdOffset, stat);
    return probe;
}

EchoProbe encode_echo_probe(uint32_t index, double timestamp)
{
    EchoProbe probe{};
    // Only bytes 0-11 are written; bytes 12-15 stay zero from the value-initialised array.
    put_u32(probe.data(), index);
    put_f64(probe.data() + 4, timestamp);
    return probe;
}

Tserv_stat decode_stat(const uint8_t* bytes)
{
    return Tserv_stat{get_u32(bytes), get_f64(bytes + 4), get_u32(bytes + 12), get_u32(bytes + 16)};
}

ReplyHeader decode_reply_header(const uint8_t* bytes)
{
    return ReplyHeader{bytes[1], bytes[2]};
}

std::optional<ShortReply> decode_short_reply(const uint8_t* data, size_t size)
{
    // With fewer than 31 bytes, the tick at bytes 27-30 would lie past the data.
    if (size < kShortProbeSize)
        return std::nullopt;
    return ShortReply{get_u32(data + kShortIdOffset), get_u32(data + kShortOnlineOffset), get_u32(data + kShortTickOffset)};
}

std::optional<EchoReply> decode_echo_reply(const uint8_t* data, size_t size)
{
    if (size != kEchoProbeSize)
        return std::nullopt;
    return EchoReply{get_u32(data), get_f64(data + 4)};
}

uint32_t milliseconds_between(double first, double second)
{
    constexpr uint32_t kLargest = std::numeric_limits<uint32_t>::max();
    // One day is 86400000 ms, so two dates 0.25 day apart give 21600000.
    const double span = std::fabs(first - second) * kMillisecondsPerDay;
    // The negated test also catches NaN, for which every comparison is false, and sends it to the
    // largest value.
    if (!(span < static_cast<double>(kLargest)))
        return kLargest;
    // Both dates carry whole milliseconds; rounding removes the error of their day fractions.
    return static_cast<uint32_t>(std::floor(span + 0.5));
}

uint32_t arrived_delay(uint32_t milliseconds)
{
    // A span of 0 ms becomes 1; every other value passes unchanged.
    return milliseconds == 0 ? 1 : milliseconds;
}

double ole_add_milliseconds(double date, int64_t milliseconds)
{
    // Adding 43200000 ms moves the date on by half a day.
    return date + static_cast<double>(milliseconds) / kMillisecondsPerDay;
}
