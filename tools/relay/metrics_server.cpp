/*
 * Serves the relay's figures over HTTP on a thread of its own. The constructor binds and listens,
 * arms the accept loop in listener, and only then runs the io_context on the new thread. Each
 * accepted socket becomes a connection that is owned only by the shared_ptr captured in its
 * pending handler; it reads a header-only request, answers through response_to, and loops while
 * keep-alive holds. The connection count lives in listener and is read and changed only on the
 * io_context thread. The destructor stops the context and joins the thread, so no handler runs
 * while the listener is torn down.
 */
#include "metrics_server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <chrono>
#include <optional>
#include <utility>

namespace livecam::relay {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// Bounds both the header size the parser accepts and the initial size of each connection's read
// buffer.
constexpr std::uint32_t max_request_size = 8192;
constexpr auto time_limit = std::chrono::seconds(10);

http::response<http::string_body> response_to(const http::request<http::empty_body>& request,
                                              const relay_metrics& metrics) {
    http::response<http::string_body> response;
    response.version(request.version());
    // Copied from the request so the write handler in answer can tell whether to read another
    // request.
    response.keep_alive(request.keep_alive());
    response.set(http::field::server, "livecam-relay");
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    const auto target = request.target();
    // The query string is cut off, so "/metrics?x=1" matches while "/metrics/" gets 404; the path
    // is checked before the method, so POST to another path also gets 404.
    if (target.substr(0, target.find('?')) != "/metrics") {
        response.result(http::status::not_found);
        response.body() = "not found: the metrics are at /metrics\n";
    } else if (request.method() != http::verb::get) {
        response.result(http::status::method_not_allowed);
        response.set(http::field::allow, "GET");
        response.body() = "only GET is served\n";
    } else {
        response.result(http::status::ok);
        // Replaces the plain content type set above, for the metrics page only.
        response.set(http::field::content_type, "text/plain; version=0.0.4; charset=utf-8");
        response.body() = metrics.render();
    }
    // Sets Content-Length from the body, which keep-alive needs for the client to find the end of
    // the answer.
    response.prepare_payload();
    return response;
}

// One client: reads a request, answers it, and reads the next while the client keeps the
// connection alive. It lives as long as an operation of its own is pending.
class connection : public std::enable_shared_from_this<connection> {
public:
    // The count rises here and falls in the destructor, so it counts live connection objects,
    // however each one ends.
    connection(tcp::socket socket, const relay_metrics& metrics, std::size_t& open)
        : stream_(std::move(socket)), metrics_(metrics), open_(open) {
        ++open_;
    }
    ~connection() {
        beast::error_code ignored;
        // Tells the client no more data follows; the error is ignored since the peer may already
        // have gone.
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        --open_;
    }
    connection(const connection&) = delete;
    connection& operator=(const connection&) = delete;

    void read_request() {
        // A fresh parser for every request, since a Beast parser holds the state of one message
        // and cannot read a second.
        parser_.emplace();
        parser_->header_limit(max_request_size);
        // A body limit of 0 makes any request that carries a body fail the read; the handler then
        // starts nothing and the connection ends.
        parser_->body_limit(0);
        // When the time runs out the pending operation fails with an error, so a silent client is
        // released after 10 s.
        stream_.expires_after(time_limit);
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code error, std::size_t) {
                             // On any error no new operation is started, so this capture is the
                             // last owner and the connection is destroyed when the handler
                             // returns.
                             if (!error) self->answer();
                         });
    }

private:
    void answer() {
        // Kept in a member because async_write reads it after answer returns; a local would be
        // gone by then.
        response_ = response_to(parser_->get(), metrics_);
        stream_.expires_after(time_limit);
        http::async_write(stream_, response_,
                          [self = shared_from_this()](beast::error_code error, std::size_t) {
                              if (!error && self->response_.keep_alive()) self->read_request();
                          });
    }

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_{max_request_size};
    std::optional<http::request_parser<http::empty_body>> parser_;
    http::response<http::string_body> response_;
    const relay_metrics& metrics_;
    std::size_t& open_;  // connections open, counted on the server's thread
};

}  // namespace

// Members in this order: the connections, destroyed with the io_context, still count down.
struct metrics_server::listener {
    explicit listener(const relay_metrics& figures) : metrics(figures) {}

    const relay_metrics& metrics;
    std::size_t connections = 0;
    asio::io_context context;
    tcp::acceptor acceptor{context};

    void accept() {
        acceptor.async_accept([this](beast::error_code error, tcp::socket socket) {
            // operation_aborted ends the loop when the acceptor closes; any other accept error
            // still re-arms it.
            if (error == asio::error::operation_aborted) return;
            // connections is read and changed only on the io_context thread, so the bound needs no
            // lock.
            if (!error && connections < max_connections)
                std::make_shared<connection>(std::move(socket), metrics, connections)
                    ->read_request();
            accept();  // a client past the bound is closed as its socket goes
        });
    }
};

metrics_server::metrics_server(in_addr address, std::uint16_t port, const relay_metrics& metrics)
    : listener_(std::make_unique<listener>(metrics)) {
    // address_v4 takes the address in host byte order, while s_addr holds it in network order.
    const tcp::endpoint endpoint(asio::ip::address_v4(ntohl(address.s_addr)), port);
    tcp::acceptor& acceptor = listener_->acceptor;
    acceptor.open(endpoint.protocol());
    // Lets a restarted relay bind the same port while old connections still linger in TIME_WAIT.
    acceptor.set_option(tcp::acceptor::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen();
    // Read back from the socket so that a port of 0 reports the port the system picked.
    port_ = acceptor.local_endpoint().port();
    // Armed before the thread starts, so run finds pending work and does not return at once.
    listener_->accept();
    // The thread uses listener_ through this, so it must be joined before listener_ is destroyed,
    // which the destructor does.
    thread_ = std::thread([this] { listener_->context.run(); });
}

metrics_server::~metrics_server() {
    // stop makes run return without running the pending handlers; those are destroyed later with
    // the io_context.
    listener_->context.stop();
    thread_.join();
}

}  // namespace livecam::relay
