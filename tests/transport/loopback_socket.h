#pragma once

// A plain UDP socket on a loopback address for the transport tests: it stands in for the
// relay or for a stranger, catches what the endpoints send and sends crafted datagrams.

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/udp.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/deadline.h"

namespace livecam::test {

using udp_endpoint = boost::asio::ip::udp::endpoint;

struct caught_datagram {
    std::vector<unsigned char> bytes;
    udp_endpoint source;
};

class loopback_socket {
public:
    loopback_socket(const std::string& address, std::uint16_t port) : socket_(context_) {
        boost::system::error_code error;
        socket_.open(boost::asio::ip::udp::v4(), error);
        if (!error) socket_.bind(endpoint(address, port), error);
        if (error)
            throw std::runtime_error("cannot bind " + address + ":" + std::to_string(port) + ": " +
                                     error.message());
    }
    loopback_socket(const loopback_socket&) = delete;
    loopback_socket& operator=(const loopback_socket&) = delete;

    static udp_endpoint endpoint(const std::string& address, std::uint16_t port) {
        return {boost::asio::ip::make_address_v4(address), port};
    }

    udp_endpoint local_endpoint() const { return socket_.local_endpoint(); }

    void send_to(const std::vector<unsigned char>& bytes, const udp_endpoint& to) {
        boost::system::error_code ignored;
        socket_.send_to(boost::asio::buffer(bytes), to, 0, ignored);
    }

    // The next datagram, or nothing when none arrives within `limit`.
    std::optional<caught_datagram> receive(std::chrono::milliseconds limit = 5s) {
        caught_datagram caught{std::vector<unsigned char>(65536), {}};
        std::optional<std::size_t> length;
        socket_.async_receive_from(boost::asio::buffer(caught.bytes), caught.source,
                                   [&](const boost::system::error_code& error, std::size_t size) {
                                       if (!error) length = size;
                                   });
        context_.restart();
        context_.run_for(limit);
        socket_.cancel();  // nothing arrived in time: end the receive before `caught` goes
        context_.restart();
        context_.run();
        if (!length) return std::nullopt;
        caught.bytes.resize(*length);
        return caught;
    }

private:
    boost::asio::io_context context_;
    boost::asio::ip::udp::socket socket_;
};

}  // namespace livecam::test
