// An IPv4 UDP endpoint: send a datagram to a host and port, wait a limited
// time for one incoming datagram of at most a given size.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

class UdpSocket {
public:
    // Opens an unbound IPv4 datagram socket; is_open() tells whether that worked.
    UdpSocket();
    ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    bool is_open() const { return m_fd >= 0; }
    // Why the socket could not be opened.
    const std::string& open_error() const { return m_open_error; }

    using Moment = std::chrono::steady_clock::time_point;

    // Sends one datagram to host:port; a host name is resolved first.
    // False with `error` set when the host, the port or the send fails.
    // `sent_at`, when given, gets the moment just before the datagram left,
    // after the name was resolved.
    bool send_to(const std::string& host, int32_t port, const void* data, size_t size, std::string& error,
                 Moment* sent_at = nullptr);

    enum class Received { datagram,
                          timeout,
                          error };
    struct Reception {
        Received outcome = Received::timeout;
        size_t size = 0;  // bytes of the datagram, when one came
        // When the datagram reached the socket (the kernel's time stamp), not
        // when it was read: replies that wait while the reader is busy keep
        // their true arrival.
        Moment arrival{};
        std::string error;  // when outcome is error
    };
    // Waits up to `timeout_ms` (negative: without end) for one datagram into
    // `buffer`. A datagram longer than `capacity` is consumed and reported as
    // an error, like a message too long for the buffer.
    Reception receive(uint8_t* buffer, size_t capacity, int timeout_ms);

    // Ends a wait in receive() on another thread, and makes every later
    // receive and send fail. The socket stays open until destruction.
    void shutdown();

private:
    int m_fd = -1;
    std::string m_open_error;
    std::atomic<bool> m_shut_down = false;
};

}  // namespace platform
