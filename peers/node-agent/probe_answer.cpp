#include "peers/node-agent/probe_answer.h"

#include <algorithm>

namespace {

// Header: flag (0), cmd (1), stat (2), len (3..6), data (7..10). The long
// probe's record follows at 31, the short probe's lies at 11; `online` is the
// record's third field, 12 bytes in.
constexpr size_t kLongSize = 51;
constexpr size_t kShortSize = 31;
constexpr size_t kEchoSize = 16;
constexpr uint8_t kFlagLong = 0;
constexpr uint8_t kFlagShort = 1;
constexpr uint8_t kCommandStatus = 1;
constexpr uint8_t kAccepts = 1;
constexpr size_t kLongOnlineOffset = 31 + 12;
constexpr size_t kShortOnlineOffset = 11 + 12;
// The echo probe's last four bytes are reserved and zero in every probe; an
// answer carries 1 there, so that no answer is ever taken for a probe.
constexpr size_t kEchoMarkOffset = 12;
constexpr uint8_t kEchoAnswerMark = 1;

Datagram answer_with(const uint8_t* data, size_t size, size_t online_offset, uint32_t online)
{
    Datagram answer(data, data + size);
    answer[2] = kAccepts;
    for (size_t byte = 0; byte < 4; ++byte)
        answer[online_offset + byte] = static_cast<uint8_t>(online >> (8 * byte));
    return answer;
}

}  // namespace

std::optional<Datagram> answer_status_probe(const uint8_t* data, size_t size, uint32_t online)
{
    // A status already set marks a reply: answering it would start a loop between two hosts.
    if (size < kShortSize || data[1] != kCommandStatus || data[2] != 0)
        return std::nullopt;
    if (size == kLongSize && data[0] == kFlagLong)
        return answer_with(data, size, kLongOnlineOffset, online);
    if (size == kShortSize && data[0] == kFlagShort)
        return answer_with(data, size, kShortOnlineOffset, online);
    return std::nullopt;
}

std::optional<Datagram> answer_echo_probe(const uint8_t* data, size_t size)
{
    if (size != kEchoSize || std::any_of(data + kEchoMarkOffset, data + kEchoSize, [](uint8_t byte) { return byte != 0; }))
        return std::nullopt;
    Datagram answer(data, data + size);
    answer[kEchoMarkOffset] = kEchoAnswerMark;
    return answer;
}
