#pragma once
// A blocking Beast WebSocket client for tests against a server on 127.0.0.1: connects and
// shakes hands in the constructor (optionally sending an Origin, and naming another host in
// "Host"), then sends and reads text.
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <optional>
#include <string>

namespace vantrel::test {

class WebSocketTestClient {
public:
    WebSocketTestClient(int port, const std::string& target, std::optional<std::string> origin = {},
                        const std::string& host = "127.0.0.1")
        : ws_(ioc_) {
        namespace beast = boost::beast;
        namespace websocket = boost::beast::websocket;
        boost::asio::ip::tcp::resolver resolver(ioc_);
        beast::get_lowest_layer(ws_).connect(resolver.resolve("127.0.0.1", std::to_string(port)));
        if (origin) {
            ws_.set_option(websocket::stream_base::decorator(
                [o = *origin](websocket::request_type& req) { req.set(beast::http::field::origin, o); }));
        }
        ws_.handshake(response_, host, target, error_);
    }
    bool connected() const { return !error_; }
    boost::beast::error_code error() const { return error_; }
    void send(const std::string& text) {
        ws_.text(true);
        ws_.write(boost::asio::buffer(text));
    }
    // The next text message, or nothing when the socket closed (see closeCode).
    std::optional<std::string> receive() {
        boost::beast::flat_buffer buffer;
        boost::beast::error_code ec;
        ws_.read(buffer, ec);
        if (ec) {
            error_ = ec;
            return std::nullopt;
        }
        return boost::beast::buffers_to_string(buffer.data());
    }
    int closeCode() const { return static_cast<int>(ws_.reason().code); }
    void close() { ws_.close(boost::beast::websocket::close_code::normal); }

private:
    boost::asio::io_context ioc_;
    boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
    boost::beast::websocket::response_type response_;
    boost::beast::error_code error_;
};

}  // namespace vantrel::test
