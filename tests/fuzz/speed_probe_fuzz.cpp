// The readers of UDP probe datagrams, on both sides of the wire: the client's
// reply decoders and the node agent's answers to probes.
#include "peers/node-agent/probe_answer.h"
#include "servers/speed_probe.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint64_t read_back = 0;
    if (const auto reply = decode_short_reply(data, size))
        read_back += reply->id + reply->online;
    if (const auto echo = decode_echo_reply(data, size))
        read_back += milliseconds_between(echo->timestamp, 45000.5);
    if (size >= 51) {
        const Tserv_stat stat = decode_stat(data + 31);
        read_back += milliseconds_between(stat.datetime, 45000.5) + decode_reply_header(data).stat;
    }
    // An answer is never answered again: two hosts would answer each other for ever.
    if (const auto answer = answer_status_probe(data, size, 42)) {
        if (answer_status_probe(answer->data(), answer->size(), 42))
            __builtin_trap();
        read_back += answer->size();
    }
    if (const auto answer = answer_echo_probe(data, size)) {
        if (answer_echo_probe(answer->data(), answer->size()))
            __builtin_trap();
        read_back += answer->size();
    }
    volatile uint64_t sink = read_back;
    (void)sink;
    return 0;
}
