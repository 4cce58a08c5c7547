#include "support/http_request.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <chrono>
#include <stdexcept>

namespace livecam::test {

http_answer http_request(const std::string& address, std::uint16_t port, const std::string& method,
                         const std::string& target, std::size_t padding) {
    namespace beast = boost::beast;
    namespace http = beast::http;
    boost::asio::io_context context;
    beast::tcp_stream stream(context);
    http::request<http::empty_body> request{http::string_to_verb(method), target, 11};
    request.set(http::field::host, address);
    if (padding > 0) request.set("X-Padding", std::string(padding, 'x'));
    http::response<http::string_body> response;
    beast::flat_buffer buffer;
    beast::error_code failure = boost::asio::error::timed_out;

    // The stream's deadline bounds every step together.
    stream.expires_after(std::chrono::seconds(5));
    const boost::asio::ip::tcp::endpoint server(boost::asio::ip::make_address_v4(address), port);
    stream.async_connect(server, [&](beast::error_code error) {
        if (error) {
            failure = error;
            return;
        }
        http::async_write(stream, request, [&](beast::error_code written, std::size_t) {
            if (written) {
                failure = written;
                return;
            }
            http::async_read(stream, buffer, response,
                             [&](beast::error_code read, std::size_t) { failure = read; });
        });
    });
    context.run();
    if (failure)
        throw std::runtime_error(method + " http://" + address + ":" + std::to_string(port) +
                                 target + " got no answer: " + failure.message());
    return {response.result_int(), response.body()};
}

}  // namespace livecam::test
