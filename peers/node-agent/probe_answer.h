// What the node agent answers: the status probes (long and short) with the
// node's user count and status 1, the echo probe with itself. Anything else
// gets no answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

using Datagram = std::vector<uint8_t>;

// A long probe (51 bytes, flag 0) or a short probe (31 bytes, flag 1), command 1,
// status 0: the same bytes with stat 1 and `online` in the user-count field.
// A datagram whose status is already set is a reply and gets no answer.
std::optional<Datagram> answer_status_probe(const uint8_t* data, size_t size, uint32_t online);

// An echo probe (16 bytes) comes back unchanged.
std::optional<Datagram> answer_echo_probe(const uint8_t* data, size_t size);
