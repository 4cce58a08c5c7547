/*
 * Windows relay socket with the same interface: a nonblocking UDP socket claimed exclusively,
 * whose receive uses WSARecvMsg to learn each datagram's local address. Its queue sends at once
 * with WSASendMsg, so flush has nothing left to do. Every Winsock resource lives in system_socket,
 * so a throw partway through the constructor still closes the handle and ends the Winsock session
 * through system_'s destructor.
 */
#include "relay_socket.h"

#include <mswsock.h>

#include <cstring>
#include <system_error>

namespace livecam::relay {
namespace {

constexpr std::size_t pktinfo_space = WSA_CMSG_SPACE(sizeof(IN_PKTINFO));

[[noreturn]] void fail(const char* what) {
    throw std::system_error(WSAGetLastError(), std::system_category(), what);
}

// Winsock is started for as long as a relay socket lives.
struct winsock_session {
    // WSAStartup counts its callers, so each socket may start and clean up Winsock on its own.
    winsock_session() {
        WSADATA data;
        const int error = WSAStartup(MAKEWORD(2, 2), &data);
        if (error != 0) throw std::system_error(error, std::system_category(), "no Winsock");
    }
    ~winsock_session() { WSACleanup(); }
    winsock_session(const winsock_session&) = delete;
    winsock_session& operator=(const winsock_session&) = delete;
};

// WSARecvMsg is not exported by the Winsock library; its address is asked of the socket.
LPFN_WSARECVMSG find_wsarecvmsg(SOCKET handle) {
    GUID id = WSAID_WSARECVMSG;
    LPFN_WSARECVMSG function = nullptr;
    DWORD size = 0;
    if (WSAIoctl(handle, SIO_GET_EXTENSION_FUNCTION_POINTER, &id, sizeof id, &function,
                 sizeof function, &size, nullptr, nullptr) != 0)
        fail("cannot find WSARecvMsg");
    return function;
}

}  // namespace

// Winsock has no sendmmsg: every datagram leaves when it is queued.
struct relay_socket::system_socket {
    // The handle is closed in the destructor body, before this member ends Winsock.
    winsock_session winsock;
    SOCKET handle = INVALID_SOCKET;
    bool wildcard = false;  // bound to 0.0.0.0: each datagram names its source address
    LPFN_WSARECVMSG receive_message = nullptr;

    ~system_socket() {
        if (handle != INVALID_SOCKET) closesocket(handle);
    }
};

relay_socket::relay_socket(in_addr address, std::uint16_t port)
    : system_(std::make_unique<system_socket>()) {
    system_socket& s = *system_;
    s.handle = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s.handle == INVALID_SOCKET) fail("cannot open a UDP socket");
    // A second socket must not share the address, as on Linux without SO_REUSEADDR.
    const BOOL on = TRUE;
    // Exclusive use makes bind fail when another socket already holds the address.
    if (setsockopt(s.handle, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
                   sizeof on) != 0)
        fail("cannot claim the address alone");
    if (setsockopt(s.handle, IPPROTO_IP, IP_PKTINFO, reinterpret_cast<const char*>(&on),
                   sizeof on) != 0)
        fail("cannot ask for packet information");
    // Without this, a port-unreachable answer to one forwarded datagram fails the next receive.
    BOOL report_resets = FALSE;
    DWORD size = 0;
    // The result is ignored: if this fails, resets stay reported, and receive skips those too.
    WSAIoctl(s.handle, SIO_UDP_CONNRESET, &report_resets, sizeof report_resets, nullptr, 0, &size,
             nullptr, nullptr);
    u_long non_blocking = 1;
    // Nonblocking, so an empty socket fails WSARecvMsg with WSAEWOULDBLOCK and receive returns
    // false.
    if (ioctlsocket(s.handle, FIONBIO, &non_blocking) != 0) fail("cannot stop blocking");
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr = address;
    local.sin_port = htons(port);
    if (bind(s.handle, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        fail("cannot bind");
    s.receive_message = find_wsarecvmsg(s.handle);
    s.wildcard = address.s_addr == htonl(INADDR_ANY);
}

relay_socket::~relay_socket() = default;

std::uintptr_t relay_socket::native_handle() const {
    return static_cast<std::uintptr_t>(system_->handle);
}

bool relay_socket::receive(std::span<unsigned char> buffer, received_datagram& datagram) {
    // Loops only to skip reset reports; every other outcome returns.
    for (;;) {
        sockaddr_in source{};
        WSABUF part{static_cast<ULONG>(buffer.size()), reinterpret_cast<char*>(buffer.data())};
        alignas(WSACMSGHDR) char control[pktinfo_space];
        WSAMSG message{};
        message.name = reinterpret_cast<sockaddr*>(&source);
        message.namelen = sizeof source;
        message.lpBuffers = &part;
        message.dwBufferCount = 1;
        message.Control = {sizeof control, control};
        DWORD length = 0;
        bool truncated = false;
        if (system_->receive_message(system_->handle, &message, &length, nullptr, nullptr) != 0) {
            const int error = WSAGetLastError();
            if (error == WSAECONNRESET) continue;  // a late port-unreachable; not a datagram
            // Any other error, an empty socket included, means no datagram.
            if (error != WSAEMSGSIZE) return false;
            truncated = true;  // the buffer holds its start
            // The full buffer is taken as the datagram's length.
            length = static_cast<DWORD>(buffer.size());
        }
        datagram.length = length;
        datagram.truncated = truncated || (message.dwFlags & MSG_TRUNC) != 0;
        datagram.source = {source.sin_addr.s_addr, source.sin_port};
        // Stays 0 when no IP_PKTINFO message came back.
        datagram.local_address = 0;
        for (WSACMSGHDR* item = WSA_CMSG_FIRSTHDR(&message); item != nullptr;
             item = WSA_CMSG_NXTHDR(&message, item)) {
            if (item->cmsg_level == IPPROTO_IP && item->cmsg_type == IP_PKTINFO) {
                IN_PKTINFO info;
                std::memcpy(&info, WSA_CMSG_DATA(item), sizeof info);
                datagram.local_address = info.ipi_addr.s_addr;
            }
        }
        return true;
    }
}

void relay_socket::queue(std::span<const unsigned char> datagram, const udp_address& to,
                         std::uint32_t local_address) {
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_addr.s_addr = to.address;
    destination.sin_port = to.port;
    WSABUF part{static_cast<ULONG>(datagram.size()),
                reinterpret_cast<char*>(const_cast<unsigned char*>(datagram.data()))};
    alignas(WSACMSGHDR) char control[pktinfo_space] = {};
    WSAMSG message{};
    message.name = reinterpret_cast<sockaddr*>(&destination);
    message.namelen = sizeof destination;
    message.lpBuffers = &part;
    message.dwBufferCount = 1;
    if (system_->wildcard) {  // otherwise the bound address is the source already
        message.Control = {sizeof control, control};
        WSACMSGHDR* item = WSA_CMSG_FIRSTHDR(&message);
        item->cmsg_level = IPPROTO_IP;
        item->cmsg_type = IP_PKTINFO;
        item->cmsg_len = WSA_CMSG_LEN(sizeof(IN_PKTINFO));
        IN_PKTINFO info{};
        // On send, ipi_addr picks the source address, so a reply leaves from the address the peer
        // reached.
        info.ipi_addr.s_addr = local_address;
        std::memcpy(WSA_CMSG_DATA(item), &info, sizeof info);
    }
    DWORD sent = 0;
    // The bytes are handed to the system before queue returns, so here they need not outlive the
    // call.
    if (WSASendMsg(system_->handle, &message, 0, &sent, nullptr, nullptr) == 0) {
        ++sent_;
        bytes_sent_ += sent;
    } else {
        // A failed send is only counted; the datagram is not retried.
        ++send_errors_;
    }
}

// Nothing is held between calls, since queue sends at once.
void relay_socket::flush() {}

}  // namespace livecam::relay
