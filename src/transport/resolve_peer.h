#pragma once

// Turns the host name a host application gives into the forwarding relay's endpoint:
// IPv4, UDP, port 3001. An empty name means the local loopback address.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

namespace livecam {

enum class address_filter {
    none,             // every address the resolver knows
    configured_only,  // AI_ADDRCONFIG, falling back to none when it hides everything
};

// Resolves synchronously on the calling thread and returns the first result.
// Throws boost::system::system_error carrying the resolver's error when nothing resolves, and
// one that says why for an IPv6 address or a name with a port ("host:port"), which are refused.
boost::asio::ip::udp::endpoint resolve_peer(boost::asio::io_context& context, const char* host,
                                            address_filter filter);

}  // namespace livecam
