/*
 * Wraps a libmnl netlink socket. The constructor opens and binds it and keeps any failure in
 * m_status, which every later exchange returns without sending. request sends one message and
 * waits for its acknowledgement. dump and query send one request and pass the answers to a
 * callback through converse. send_batch sends many messages in one datagram and collects one code
 * per message by sequence number. Results are positive errno values, with 0 for success.
 */
#include "platform/linux/rtnetlink.h"

#include <linux/netlink.h>

#include <cerrno>
#include <ctime>

namespace platform::rtnl {
namespace {

// Large enough for any single message the kernel sends on a dump.
constexpr size_t kReceiveSize = 32768;

int error_of(const nlmsghdr* message)
{
    const auto* error = static_cast<const nlmsgerr*>(mnl_nlmsg_get_payload(message));
    // An acknowledgement too short to hold nlmsgerr gives EBADMSG and its payload is not read. The
    // kernel reports a negative errno, or 0 for success, so negating it gives the positive code
    // callers expect.
    if (message->nlmsg_len < mnl_nlmsg_size(sizeof(nlmsgerr)))
        return EBADMSG;
    return -error->error;
}

}  // namespace

Socket::Socket(int bus)
{
    m_socket = mnl_socket_open(bus);
    if (!m_socket) {
        m_status = errno;
        return;
    }
    // Error acknowledgements then carry only the failed message's header, so
    // a batch's answers stay small in the receive queue.
    int on = 1;
    mnl_socket_setsockopt(m_socket, NETLINK_CAP_ACK, &on, sizeof on);
    if (mnl_socket_bind(m_socket, 0, MNL_SOCKET_AUTOPID) < 0) {
        m_status = errno;
        return;
    }
    m_port = mnl_socket_get_portid(m_socket);
    // Sequence numbers start at the current time in seconds and are handed out by reserve_seq.
    m_seq = static_cast<uint32_t>(time(nullptr));
}

Socket::~Socket()
{
    if (m_socket)
        mnl_socket_close(m_socket);
}

int Socket::receive(std::vector<char>& buffer, ssize_t& length)
{
    length = mnl_socket_recvfrom(m_socket, buffer.data(), buffer.size());
    return length < 0 ? errno : 0;
}

int Socket::request(nlmsghdr* request)
{
    // The acknowledgement flag is forced so send_batch has exactly one answer to wait for.
    // `answer` is returned only when the exchange itself worked.
    request->nlmsg_flags |= NLM_F_REQUEST | NLM_F_ACK;
    request->nlmsg_seq = reserve_seq(1);
    int answer = 0;
    const int status = send_batch({reinterpret_cast<const char*>(request), request->nlmsg_len}, 1, request->nlmsg_seq, {&answer, 1});
    return status != 0 ? status : answer;
}

int Socket::dump(nlmsghdr* request, mnl_cb_t callback, void* data)
{
    request->nlmsg_flags |= NLM_F_DUMP;
    return converse(request, callback, data);
}

int Socket::query(nlmsghdr* request, mnl_cb_t callback, void* data)
{
    request->nlmsg_flags |= NLM_F_ACK;
    return converse(request, callback, data);
}

// Runs the answers through `callback` until the kernel ends the dump or
// acknowledges the request.
int Socket::converse(nlmsghdr* request, mnl_cb_t callback, void* data)
{
    if (m_status != 0)
        return m_status;
    request->nlmsg_flags |= NLM_F_REQUEST;
    request->nlmsg_seq = reserve_seq(1);
    if (mnl_socket_sendto(m_socket, request, request->nlmsg_len) < 0)
        return errno;
    std::vector<char> buffer(kReceiveSize);
    for (;;) {
        ssize_t length = 0;
        if (const int status = receive(buffer, length); status != 0)
            return status;
        // Cleared so a callback error that sets no errno is reported as EPROTO rather than a stale
        // value.
        errno = 0;
        // mnl_cb_run drops messages whose sequence or port do not match. It stops at the end of a
        // dump or on a success acknowledgement, and returns an error with errno set for a failure
        // acknowledgement.
        const int result = mnl_cb_run(buffer.data(), static_cast<size_t>(length), request->nlmsg_seq, m_port, callback, data);
        if (result == MNL_CB_STOP)
            return 0;
        if (result == MNL_CB_ERROR)
            return errno != 0 ? errno : EPROTO;
    }
}

int Socket::send_batch(std::span<const char> batch, size_t count, uint32_t first_seq, std::span<int> answers)
{
    if (m_status != 0)
        return m_status;
    if (mnl_socket_sendto(m_socket, batch.data(), batch.size()) < 0)
        return errno;
    std::vector<char> buffer(kReceiveSize);
    // Receiving goes on until one error or acknowledgement message has arrived for each sent
    // request.
    size_t pending = count;
    while (pending > 0) {
        ssize_t length = 0;
        if (const int status = receive(buffer, length); status != 0)
            return status;
        int remaining = static_cast<int>(length);
        for (auto* message = reinterpret_cast<nlmsghdr*>(buffer.data()); mnl_nlmsg_ok(message, remaining);
             message = mnl_nlmsg_next(message, &remaining)) {
            // Unsigned subtraction makes a number below first_seq wrap to a huge index, so
            // messages from other exchanges are skipped along with anything that is not an
            // acknowledgement.
            const uint32_t index = message->nlmsg_seq - first_seq;
            if (message->nlmsg_type != NLMSG_ERROR || index >= answers.size())
                continue;
            answers[index] = error_of(message);
            --pending;
        }
    }
    return 0;
}

}  // namespace platform::rtnl
