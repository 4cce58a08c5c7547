/*
 * Linux relay socket: a nonblocking UDP socket bound to one address that reports, with each
 * received datagram, the local address it arrived on. queue fills the next slot of parallel arrays
 * (destination, buffer, control, message header), and flush hands all filled slots to sendmmsg.
 * The datagram bytes therefore must stay alive until flush runs, and a full queue flushes before
 * it takes another datagram.
 */
#include "relay_socket.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace livecam::relay {
namespace {

constexpr std::size_t receive_control_size = CMSG_SPACE(sizeof(in_pktinfo));

[[noreturn]] void fail(int descriptor, const char* what) {
    // errno is saved first because close may overwrite it before the exception reports it.
    const int error = errno;
    if (descriptor >= 0) close(descriptor);
    throw std::system_error(error, std::generic_category(), what);
}

}  // namespace

relay_socket::relay_socket(in_addr address, in_port_t port) {
    // Nonblocking, so receive returns false at once when nothing waits instead of stalling the
    // caller.
    const int descriptor = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (descriptor < 0) fail(descriptor, "cannot open a UDP socket");
    const int on = 1;
    if (setsockopt(descriptor, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0)
        fail(descriptor, "cannot ask for packet information");
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr = address;
    local.sin_port = htons(port);
    if (bind(descriptor, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        fail(descriptor, "cannot bind");
    descriptor_ = descriptor;
    // Only a wildcard socket needs a source address named per datagram; queue skips the control
    // message otherwise.
    wildcard_ = address.s_addr == htonl(INADDR_ANY);
}

relay_socket::~relay_socket() {
    close(descriptor_);
}

bool relay_socket::receive(std::span<unsigned char> buffer, received_datagram& datagram) {
    sockaddr_in source{};
    iovec part{buffer.data(), buffer.size()};
    alignas(cmsghdr) unsigned char control[receive_control_size];
    msghdr message{};
    message.msg_name = &source;
    message.msg_namelen = sizeof source;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t length = recvmsg(descriptor_, &message, 0);
    if (length < 0) return false;

    datagram.length = static_cast<std::size_t>(length);
    // The length counts at most the buffer's size; MSG_TRUNC marks that the rest of the datagram
    // was dropped.
    datagram.truncated = (message.msg_flags & MSG_TRUNC) != 0;
    datagram.source = {source.sin_addr.s_addr, source.sin_port};
    datagram.local_address = 0;
    for (cmsghdr* item = CMSG_FIRSTHDR(&message); item != nullptr;
         item = CMSG_NXTHDR(&message, item)) {
        if (item->cmsg_level == IPPROTO_IP && item->cmsg_type == IP_PKTINFO) {
            in_pktinfo info;
            std::memcpy(&info, CMSG_DATA(item), sizeof info);
            datagram.local_address = info.ipi_addr.s_addr;
        }
    }
    return true;
}

void relay_socket::queue(std::span<const unsigned char> datagram, const udp_address& to,
                         in_addr_t local_address) {
    // Flushing first restarts the slots at 0, so i never reaches queue_capacity.
    if (queued_ == queue_capacity) flush();
    const std::size_t i = queued_++;
    destinations_[i] = sockaddr_in{};
    destinations_[i].sin_family = AF_INET;
    destinations_[i].sin_addr.s_addr = to.address;
    destinations_[i].sin_port = to.port;
    // Only a pointer is kept; the bytes are read when flush calls sendmmsg.
    parts_[i] = {const_cast<unsigned char*>(datagram.data()), datagram.size()};
    msghdr& message = messages_[i].msg_hdr;
    message = msghdr{};
    message.msg_name = &destinations_[i];
    message.msg_namelen = sizeof destinations_[i];
    message.msg_iov = &parts_[i];
    message.msg_iovlen = 1;
    if (!wildcard_) return;  // the bound address is the source already
    message.msg_control = controls_[i].bytes;
    message.msg_controllen = CMSG_SPACE(sizeof(in_pktinfo));
    cmsghdr* item = CMSG_FIRSTHDR(&message);
    item->cmsg_level = IPPROTO_IP;
    item->cmsg_type = IP_PKTINFO;
    item->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    // On send, ipi_spec_dst picks the source address, so a reply leaves from the address the peer
    // reached.
    info.ipi_spec_dst.s_addr = local_address;
    std::memcpy(CMSG_DATA(item), &info, sizeof info);
}

void relay_socket::flush() {
    std::size_t done = 0;
    while (done < queued_) {
        const int sent =
            sendmmsg(descriptor_, &messages_[done], static_cast<unsigned>(queued_ - done), 0);
        // sendmmsg may stop early. With 5 queued, sending 3 and then failing on the 4th counts one
        // error, skips the 4th and sends the 5th in a third call.
        if (sent > 0) {
            sent_ += static_cast<std::uint64_t>(sent);
            done += static_cast<std::size_t>(sent);
        } else {
            ++send_errors_;  // this one is refused; go on with the rest
            ++done;
        }
    }
    queued_ = 0;
}

}  // namespace livecam::relay
