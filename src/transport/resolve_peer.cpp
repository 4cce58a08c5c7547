#include "transport/resolve_peer.h"

#include <boost/system/system_error.hpp>
#include <string>

#include "transport/datagram_header.h"

namespace livecam {
namespace {

using boost::asio::ip::udp;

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
