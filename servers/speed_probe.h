// The wire forms of the status probes (long and short) and of the echo probe.
// Numbers are little-endian and records packed.
#pragma once

#include "servers/speeding.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

// Every status probe and reply begins with this header: flag, cmd, stat, len, data.
inline constexpr size_t kProbeHeaderSize = 31;
// A Tserv_stat on the wire: id, datetime, online, time.
inline constexpr size_t kStatSize = 20;
inline constexpr size_t kLongProbeSize = kProbeHeaderSize + kStatSize;
// The short probe carries its Tserv_stat inside the header's last 20 bytes.
inline constexpr size_t kShortProbeSize = kProbeHeaderSize;
inline constexpr size_t kEchoProbeSize = 16;

using LongProbe = std::array<uint8_t, kLongProbeSize>;
using ShortProbe = std::array<uint8_t, kShortProbeSize>;
using EchoProbe = std::array<uint8_t, kEchoProbeSize>;

// Header flag 0, then `stat` as the payload.
LongProbe encode_long_probe(const Tserv_stat& stat);
// Header flag 1 with `stat` in its bytes 11-30.
ShortProbe encode_short_probe(const Tserv_stat& stat);
EchoProbe encode_echo_probe(uint32_t index, double timestamp);

// The Tserv_stat in the 20 bytes at `bytes`.
Tserv_stat decode_stat(const uint8_t* bytes);

// The header bytes a receiver reads: the command and the host's status (1 = accepts).
struct ReplyHeader {
    uint8_t cmd = 0;
    uint8_t stat = 0;
};
// Needs kProbeHeaderSize bytes at `bytes`.
ReplyHeader decode_reply_header(const uint8_t* bytes);

// A short-probe reply as read at its fixed offsets; nullopt for fewer than 31 bytes.
struct ShortReply {
    uint32_t id = 0;
    uint32_t online = 0;
    uint32_t tick = 0;  // the tick count the probe carried
};
std::optional<ShortReply> decode_short_reply(const uint8_t* data, size_t size);

// An echo reply: exactly 16 bytes, else nullopt.
struct EchoReply {
    uint32_t index = 0;
    double timestamp = 0;
};
std::optional<EchoReply> decode_echo_reply(const uint8_t* data, size_t size);

// Whole milliseconds between two OLE Automation dates, either way round. A
// span that is not finite or does not fit 32 bits (a garbled echo) gives the
// largest u32.
uint32_t milliseconds_between(double first, double second);

// The delay figure of a reply that arrived: at least 1 ms. The windows read a
// delay of 0 as "no answer", so a reply within the same millisecond as its
// probe must not show as one.
uint32_t arrived_delay(uint32_t milliseconds);

// A local OLE Automation date `milliseconds` later than `date`.
double ole_add_milliseconds(double date, int64_t milliseconds);
