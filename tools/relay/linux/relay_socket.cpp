/*
 * Wraps a non-blocking IPv4 UDP socket. receive() reads one datagram with recvmsg and records the
 * local address it arrived on. queue() collects outgoing datagrams in fixed arrays of 64 slots,
 * and flush() sends them in batches with sendmmsg. On a wildcard bind, each queued datagram
 * carries an IP_PKTINFO block naming its source address, so a reply leaves from the address the
 * peer sent to. Queued slots keep pointers to the caller's bytes, which must stay unchanged until
 * the next flush; queue() flushes on its own when all 64 slots are used.
 */
#include "relay_socket.h"

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace livecam::relay {
namespace {

constexpr std::size_t queue_capacity = 64;
// Room for one IP_PKTINFO control message, including its header and padding.
constexpr std::size_t pktinfo_space = CMSG_SPACE(sizeof(in_pktinfo));

// errno is saved before close can change it, and the half-made descriptor is closed so a failing
// constructor leaks nothing.
[[noreturn]] void fail(int descriptor, const char* what) {
    const int error = errno;
    if (descriptor >= 0) close(descriptor);
    throw std::system_error(error, std::generic_category(), what);
}

}  // namespace

struct relay_socket::system_socket {
    int descriptor = -1;
    bool wildcard = false;  // bound to 0.0.0.0: each datagram names its source address
    std::size_t queued = 0;
    std::array<mmsghdr, queue_capacity> messages{};
    std::array<iovec, queue_capacity> parts{};
    std::array<sockaddr_in, queue_capacity> destinations{};
    // The alignment lets CMSG_FIRSTHDR place a cmsghdr at the start of each block.
    struct alignas(cmsghdr) control_block {
        unsigned char bytes[pktinfo_space];
    };
    std::array<control_block, queue_capacity> controls{};

    ~system_socket() {
        if (descriptor >= 0) close(descriptor);
    }
};

relay_socket::relay_socket(in_addr address, std::uint16_t port)
    : system_(std::make_unique<system_socket>()) {
    const int descriptor = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (descriptor < 0) fail(descriptor, "cannot open a UDP socket");
    const int on = 1;
    // Makes recvmsg report the destination address of each datagram, which receive() reads.
    if (setsockopt(descriptor, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0)
        fail(descriptor, "cannot ask for packet information");
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr = address;
    local.sin_port = htons(port);
    if (bind(descriptor, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        fail(descriptor, "cannot bind");
    system_->descriptor = descriptor;
    // Both sides are in network byte order.
    system_->wildcard = address.s_addr == htonl(INADDR_ANY);
}

relay_socket::~relay_socket() = default;

std::uintptr_t relay_socket::native_handle() const {
    return static_cast<std::uintptr_t>(system_->descriptor);
}

bool relay_socket::receive(std::span<unsigned char> buffer, received_datagram& datagram) {
    sockaddr_in source{};
    iovec part{buffer.data(), buffer.size()};
    alignas(cmsghdr) unsigned char control[pktinfo_space];
    msghdr message{};
    message.msg_name = &source;
    message.msg_namelen = sizeof source;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t length = recvmsg(system_->descriptor, &message, 0);
    // No datagram waiting on the non-blocking socket and a real error both give false.
    if (length < 0) return false;

    datagram.length = static_cast<std::size_t>(length);
    // Set when the datagram was larger than the buffer and its tail was discarded.
    datagram.truncated = (message.msg_flags & MSG_TRUNC) != 0;
    // Address and port stay in network byte order.
    datagram.source = {source.sin_addr.s_addr, source.sin_port};
    // Stays 0 when no packet information came with the datagram.
    datagram.local_address = 0;
    for (cmsghdr* item = CMSG_FIRSTHDR(&message); item != nullptr;
         item = CMSG_NXTHDR(&message, item)) {
        if (item->cmsg_level == IPPROTO_IP && item->cmsg_type == IP_PKTINFO) {
            in_pktinfo info;
            std::memcpy(&info, CMSG_DATA(item), sizeof info);
            // ipi_addr is the destination address in the IP header, the one the peer sent to.
            datagram.local_address = info.ipi_addr.s_addr;
        }
    }
    return true;
}

void relay_socket::queue(std::span<const unsigned char> datagram, const udp_address& to,
                         std::uint32_t local_address) {
    system_socket& s = *system_;
    // A full queue is sent first, so slot indices start again at 0.
    if (s.queued == queue_capacity) flush();
    const std::size_t i = s.queued++;
    s.destinations[i] = sockaddr_in{};
    s.destinations[i].sin_family = AF_INET;
    s.destinations[i].sin_addr.s_addr = to.address;
    s.destinations[i].sin_port = to.port;
    // Only a pointer is stored; the bytes are read during flush.
    s.parts[i] = {const_cast<unsigned char*>(datagram.data()), datagram.size()};
    msghdr& message = s.messages[i].msg_hdr;
    message = msghdr{};
    message.msg_name = &s.destinations[i];
    message.msg_namelen = sizeof s.destinations[i];
    message.msg_iov = &s.parts[i];
    message.msg_iovlen = 1;
    // Without a control block, msg_control stays null from the reset above.
    if (!s.wildcard) return;  // the bound address is the source already
    message.msg_control = s.controls[i].bytes;
    message.msg_controllen = pktinfo_space;
    cmsghdr* item = CMSG_FIRSTHDR(&message);
    item->cmsg_level = IPPROTO_IP;
    item->cmsg_type = IP_PKTINFO;
    item->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    // ipi_spec_dst sets the source address; 0 leaves the choice to the kernel.
    info.ipi_spec_dst.s_addr = local_address;
    std::memcpy(CMSG_DATA(item), &info, sizeof info);
}

void relay_socket::flush() {
    system_socket& s = *system_;
    std::size_t done = 0;
    while (done < s.queued) {
        const int sent =
            sendmmsg(s.descriptor, &s.messages[done], static_cast<unsigned>(s.queued - done), 0);
        if (sent > 0) {
            sent_ += static_cast<std::uint64_t>(sent);
            // The kernel fills msg_len with the bytes sent for each message.
            for (int i = 0; i < sent; ++i) bytes_sent_ += s.messages[done++].msg_len;
        } else {
            // A failing call returns -1 for the first remaining message, so that one is skipped
            // and counted.
            ++send_errors_;  // this one is refused; go on with the rest
            ++done;
        }
    }
    // From here on no queued slot points at the caller's bytes.
    s.queued = 0;
}

}  // namespace livecam::relay
