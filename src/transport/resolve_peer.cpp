#include "transport/resolve_peer.h"

#include <boost/system/system_error.hpp>
#include <string>

#include "transport/datagram_header.h"

namespace livecam {
namespace {

using boost::asio::ip::udp;

// The relay is reached over IPv4 and on port 3001 only. A name with a colon is an IPv6 address
// or carries a port of its own; the resolver would refuse either as "Host not found", which
// hides the reason.
void refuse_colon(const std::string& name) {
    const auto colon = name.find(':');
    if (colon == std::string::npos) return;
    const std::string start = "cannot use '" + name + "' as the relay's address: ";
    if (name.front() == '[' || name.find(':', colon + 1) != std::string::npos)
        throw boost::system::system_error(
            boost::asio::error::address_family_not_supported,
            start + "IPv6 is not supported (IPv4 and port 3001 only)");
    throw boost::system::system_error(
        boost::asio::error::invalid_argument,
        start + "give the host without a port (IPv4 and port 3001 only)");
}

udp::endpoint first_result(udp::resolver& resolver, const std::string& host,
                           udp::resolver::flags flags, boost::system::error_code& error) {
    const auto results = resolver.resolve(udp::v4(), host, peer_service, flags, error);
    if (!error && results.empty()) error = boost::asio::error::host_not_found;
    return error ? udp::endpoint{} : results.begin()->endpoint();
}

}  // namespace

udp::endpoint resolve_peer(boost::asio::io_context& context, const char* host,
                           address_filter filter) {
    udp::resolver resolver(context);
    const std::string name = host != nullptr ? host : "";
    refuse_colon(name);
    boost::system::error_code error;
    if (filter == address_filter::configured_only) {
        const auto found = first_result(resolver, name, udp::resolver::address_configured, error);
        if (!error) return found;
        // glibc's AI_ADDRCONFIG does not count loopback, so on a host whose only IPv4
        // address is loopback it hides every address; ask again without it.
    }
    boost::system::error_code unfiltered_error;
    const auto found = first_result(resolver, name, udp::resolver::flags(), unfiltered_error);
    if (unfiltered_error) {
        throw boost::system::system_error(unfiltered_error, "cannot resolve '" + name + "'");
    }
    return found;
}

}  // namespace livecam
