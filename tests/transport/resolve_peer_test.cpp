/*
 * Checks that resolve_peer refuses IPv6 forms and host-with-port forms by throwing a system_error
 * whose message quotes the host, gives the reason and states the rule "IPv4 and port 3001 only".
 * Every case is tried under both address filters. A bare IPv4 address must still resolve, to port
 * 3001.
 */
#include "transport/resolve_peer.h"

#include <gtest/gtest.h>

#include <boost/system/system_error.hpp>
#include <string>

namespace livecam {
namespace {

struct refused_address {
    const char* host;
    const char* reason;  // what the message must say besides the rule
};

// The resolver alone would answer these with "Host not found"; the message says why instead.
TEST(ResolvePeer, RefusesIPv6AndHostWithPortSayingWhy) {
    const refused_address cases[] = {
        {"::1", "IPv6 is not supported"},
        {"[::1]", "IPv6 is not supported"},
        {"[::1]:3001", "IPv6 is not supported"},
        {"fe80::1%1", "IPv6 is not supported"},
        {"::ffff:127.0.0.1", "IPv6 is not supported"},
        {"127.0.0.1:3001", "without a port"},
        {"localhost:9000", "without a port"},
        {"relay.example:", "without a port"},
    };
    boost::asio::io_context context;
    for (const refused_address& refused : cases) {
        // Trying both filters shows the refusal does not depend on the filter chosen.
        for (const address_filter filter :
             {address_filter::none, address_filter::configured_only}) {
            SCOPED_TRACE(refused.host);
            try {
                resolve_peer(context, refused.host, filter);
                // Reaching this line means resolve_peer returned instead of throwing; any other
                // exception type escapes and fails the test.
                ADD_FAILURE() << "resolved";
            } catch (const boost::system::system_error& error) {
                const std::string message = error.what();
                // The host must appear in single quotes, exactly as given.
                EXPECT_NE(message.find(std::string("'") + refused.host + "'"), std::string::npos)
                    << message;
                EXPECT_NE(message.find(refused.reason), std::string::npos) << message;
                EXPECT_NE(message.find("IPv4 and port 3001 only"), std::string::npos) << message;
            }
        }
    }
    // An IPv4 address alone still resolves, to port 3001.
    const auto endpoint = resolve_peer(context, "127.0.0.1", address_filter::none);
    EXPECT_EQ(endpoint.address().to_string(), "127.0.0.1");
    // Port 3001 is supplied by resolve_peer, since the host string carries none.
    EXPECT_EQ(endpoint.port(), 3001);
}

}  // namespace
}  // namespace livecam
