#include "relay_socket.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace livecam::relay {
namespace {

constexpr std::size_t control_size = CMSG_SPACE(sizeof(in_pktinfo));

[[noreturn]] void fail(int descriptor, const char* what) {
    const int error = errno;
    if (descriptor >= 0) close(descriptor);
    throw std::system_error(error, std::generic_category(), what);
}

}  // namespace

relay_socket::relay_socket(in_addr address, in_port_t port) {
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
}

relay_socket::~relay_socket() {
    close(descriptor_);
}

bool relay_socket::receive(std::span<unsigned char> buffer, received_datagram& datagram) {
    sockaddr_in source{};
    iovec part{buffer.data(), buffer.size()};
    alignas(cmsghdr) unsigned char control[control_size];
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

bool relay_socket::send(std::span<const unsigned char> datagram, const udp_address& to,
                        in_addr_t local_address) {
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_addr.s_addr = to.address;
    destination.sin_port = to.port;
    iovec part{const_cast<unsigned char*>(datagram.data()), datagram.size()};
    alignas(cmsghdr) unsigned char control[control_size] = {};
    msghdr message{};
    message.msg_name = &destination;
    message.msg_namelen = sizeof destination;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* item = CMSG_FIRSTHDR(&message);
    item->cmsg_level = IPPROTO_IP;
    item->cmsg_type = IP_PKTINFO;
    item->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    info.ipi_spec_dst.s_addr = local_address;
    std::memcpy(CMSG_DATA(item), &info, sizeof info);
    return sendmsg(descriptor_, &message, 0) >= 0;
}

}  // namespace livecam::relay
