// A netlink socket for the platform layer's table, adapter and counter
// readers (route netlink) and its socket lister (socket diagnostics). Every
// answer is 0 or a positive errno value, the kernel's own.
#pragma once

#include <libmnl/libmnl.h>
#include <linux/netlink.h>

#include <cstdint>
#include <span>
#include <vector>

namespace platform::rtnl {

// Calls `visit` for every attribute in the `length` bytes at `first`.
template <class Visit>
void for_each_attribute_in(const void* first, size_t length, Visit visit)
{
    const char* end = static_cast<const char*>(first) + length;
    for (const auto* attribute = static_cast<const nlattr*>(first);
         mnl_attr_ok(attribute, static_cast<int>(end - reinterpret_cast<const char*>(attribute)));
         attribute = mnl_attr_next(attribute))
        visit(attribute);
}

// Calls `visit` for every attribute of `message` after its `header_size`-byte header.
template <class Visit>
void for_each_attribute(const nlmsghdr* message, size_t header_size, Visit visit)
{
    const void* first = mnl_nlmsg_get_payload_offset(message, header_size);
    const char* end = static_cast<const char*>(mnl_nlmsg_get_payload_tail(message));
    for_each_attribute_in(first, static_cast<size_t>(end - static_cast<const char*>(first)), visit);
}

class Socket {
public:
    explicit Socket(int bus = NETLINK_ROUTE);
    ~Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // 0 when the socket is ready, else why it is not.
    int status() const { return m_status; }

    // Reserves `count` consecutive sequence numbers and returns the first.
    uint32_t reserve_seq(uint32_t count)
    {
        const uint32_t first = m_seq + 1;
        m_seq += count;
        return first;
    }

    // Sends `request` (which asks for an acknowledgement) and returns the kernel's answer.
    int request(nlmsghdr* request);

    // Sends a dump request and hands every answer to `callback`.
    int dump(nlmsghdr* request, mnl_cb_t callback, void* data);

    // Sends a request for one object and hands its answer to `callback`.
    int query(nlmsghdr* request, mnl_cb_t callback, void* data);

    // Sends the `count` messages of `batch` in one datagram and reads one
    // acknowledgement per message. A message with the sequence number
    // first_seq + i has its own answer stored in answers[i].
    int send_batch(std::span<const char> batch, size_t count, uint32_t first_seq, std::span<int> answers);

private:
    int converse(nlmsghdr* request, mnl_cb_t callback, void* data);
    int receive(std::vector<char>& buffer, ssize_t& length);

    mnl_socket* m_socket = nullptr;
    uint32_t m_port = 0;
    uint32_t m_seq = 0;
    int m_status = 0;
};

}  // namespace platform::rtnl
