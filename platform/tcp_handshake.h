// The time of one TCP handshake: how long a server takes to answer a
// connection attempt. A refusal (a reset) is an answer too, so a server that
// answers on the port at all gives a delay, whatever listens there.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace platform {

class TcpHandshakeTimer {
public:
    // ok() is false when the timer's wake-up descriptor cannot be made.
    TcpHandshakeTimer();
    ~TcpHandshakeTimer();
    TcpHandshakeTimer(const TcpHandshakeTimer&) = delete;
    TcpHandshakeTimer& operator=(const TcpHandshakeTimer&) = delete;

    bool ok() const { return m_wakeup >= 0; }

    enum class Outcome {
        answered,  // a SYN-ACK or a reset came back
        silent,    // nothing came within the time allowed
        failed,    // the attempt could not be made (no route, no device, ...), or it was cancelled
    };
    struct Result {
        Outcome outcome = Outcome::failed;
        std::chrono::nanoseconds round_trip{};  // when answered
        std::string error;                      // when failed
    };

    // One attempt to `address` (network byte order) on `port` (host order),
    // waiting up to `timeout_ms` for the answer. With a `device`, the socket is
    // bound to that interface first (SO_BINDTODEVICE): the kernel then takes
    // only routes through that interface, so the attempt goes out of it even
    // where a more specific route leads elsewhere. The connection, once made,
    // is reset at once, so the server keeps nothing of it.
    Result time(uint32_t address, uint16_t port, const std::string& device, int timeout_ms);

    // Ends a wait in time() on another thread (it fails), and every later one.
    void cancel();

private:
    int m_wakeup = -1;
};

}  // namespace platform
