// What the node agent answers: the status probes (long and short) with the
// node's user count and status 1, the echo probe with its index and
// timestamp. Anything else, an answer above all, gets no answer, so that two
// hosts can never keep answering each other.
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

// An echo probe (16 bytes, the last four zero) comes back with index and
// timestamp unchanged and 1 in its first reserved byte, the mark of an answer.
std::optional<Datagram> answer_echo_probe(const uint8_t* data, size_t size);
