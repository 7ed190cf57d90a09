// The server over Boost.Beast: the listener, one session class per protocol (the HTTP session
// hands its socket to a WebSocket session on upgrade), lifetimes through shared_from_this, a
// strand per connection, time-outs on the stream and limits on the parser. Beast stays in
// this one file.
#include "platform/http/Server.h"

#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include <sys/socket.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "core/Log.h"
#include "platform/http/WorkerPool.h"

namespace vantrel::http {
namespace beast = boost::beast;
namespace net = boost::asio;
namespace bhttp = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;
using error_code = boost::system::error_code;

namespace {

constexpr size_t kChunkBytes = 128 * 1024;
constexpr int kIoThreads = 2;
constexpr auto kLingerTime = std::chrono::seconds(5);
// Out of descriptors, the listener stays readable and every accept fails at once: accepting
// pauses for the first of these, then for twice as long each time, up to the second.
constexpr auto kFirstAcceptPause = std::chrono::milliseconds(50);
constexpr auto kLongestAcceptPause = std::chrono::milliseconds(500);

// An accept that failed for want of descriptors or memory: it fails again until some are freed.
// Told by the system's number (no virtual call, no allocation: nothing here needs a resource).
bool isExhaustion(const boost::system::error_code& ec) {
    if (ec.category() != boost::system::system_category()) return false;
    const int value = ec.value();
    return value == EMFILE || value == ENFILE || value == ENOBUFS || value == ENOMEM;
}

std::string systemErrorText(int code) {
    char buffer[256];
    return ::strerror_r(code, buffer, sizeof buffer);  // GNU: the text, maybe not in `buffer`
}

// What one start of the server works with; sessions keep it for their lifetime.
struct RunSettings {
    Server::ConnectionFactory factory;
    std::filesystem::path root;
    Limits limits;
};

class SessionBase : public std::enable_shared_from_this<SessionBase> {
public:
    virtual ~SessionBase() = default;
    // Closes the socket at once, on the session's own strand.
    virtual void closeFromServer() = 0;
};

std::string reasonPhrase(int status) {
    auto text = bhttp::obsolete_reason(bhttp::int_to_status(static_cast<unsigned>(status)));
    if (text == "<unknown-status>") return "";
    return std::string(text);
}

std::string headText(int status, const Headers& headers) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) + "\r\n";
    for (const auto& [name, value] : headers.fields()) {
        if (!isSafeHeaderName(name) || !isSafeHeaderValue(value)) {
            logLine("http: dropped a header field holding control characters: " + name);
            continue;
        }
        head += name;
        head += ": ";
        head += value;
        head += "\r\n";
    }
    head += "\r\n";
    return head;
}

bool isFramingHeader(std::string_view name) {
    for (std::string_view framing : {"Content-Length", "Transfer-Encoding", "Connection"}) {
        if (name.size() == framing.size() &&
            std::equal(name.begin(), name.end(), framing.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            })) {
            return true;
        }
    }
    return false;
}

void describePeer(const tcp::socket& socket, Request& request) {
    error_code ec;
    auto endpoint = socket.remote_endpoint(ec);
    if (ec) return;
    auto address = endpoint.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        address = net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6());
    }
    request.peer = address.to_string();
    request.peerIsLoopback = address.is_loopback();
}

}  // namespace

struct Server::Impl {
    // Settings and run state, guarded by `mutex`.
    mutable std::mutex mutex;
    ConnectionFactory factory;
    std::filesystem::path root;
    int port = 0;
    Interfaces interfaces = Interfaces::All;
    Limits limits;
    std::string type;
    std::string name;
    std::shared_ptr<ServiceAdvertiser> advertiser = std::make_shared<ServiceAdvertiser>();
    bool running = false;
    std::atomic<int> listeningPort{0};

    // Every live session, so that stop can close them all.
    std::mutex sessionsMutex;
    bool stopping = false;
    std::unordered_map<SessionBase*, std::weak_ptr<SessionBase>> sessions;

    // The open WebSockets.
    mutable std::mutex socketsMutex;
    std::vector<std::shared_ptr<WebSocket>> webSockets;

    WorkerPool workers;
    std::vector<std::thread> ioThreads;
    std::unique_ptr<tcp::acceptor> acceptor;
    // On the acceptor's strand: the pause after an accept that found no descriptor, and its
    // length (zero while accepting works).
    std::unique_ptr<net::steady_timer> acceptPause;
    std::chrono::milliseconds pauseLength{0};
    std::optional<net::executor_work_guard<net::io_context::executor_type>> workGuard;
    // Declared last so that it goes first: destroying it destroys the sessions still queued
    // in it, which unregister from the members above.
    net::io_context ioc;

    ~Impl() {
        workers.shutdown();
        acceptPause.reset();
        acceptor.reset();
        workGuard.reset();
    }

    // Adds a session; one that appears while the server stops is closed at once.
    void registerSession(const std::shared_ptr<SessionBase>& session) {
        bool closeNow;
        {
            std::lock_guard lock(sessionsMutex);
            sessions[session.get()] = session;
            closeNow = stopping;
        }
        if (closeNow) session->closeFromServer();
    }
    void unregisterSession(SessionBase* session) {
        std::lock_guard lock(sessionsMutex);
        sessions.erase(session);
    }

    void addWebSocket(const std::shared_ptr<WebSocket>& socket) {
        std::lock_guard lock(socketsMutex);
        webSockets.push_back(socket);
    }
    void removeWebSocket(const WebSocket* socket) {
        std::lock_guard lock(socketsMutex);
        std::erase_if(webSockets, [&](const auto& s) { return s.get() == socket; });
    }

    void accept(std::shared_ptr<const RunSettings> settings);
    void pauseAccepting(std::shared_ptr<const RunSettings> settings, const error_code& ec);
    StartResult openAcceptor(int port, Interfaces interfaces);
};

// ---------------------------------------------------------------------------------------
// WebSocket session

class WebSocketSession : public SessionBase {
public:
    WebSocketSession(Server::Impl& server, beast::tcp_stream&& stream, std::shared_ptr<WebSocket> user,
                     Request request, const Limits& limits)
        : server_(server), ws_(std::move(stream)), user_(std::move(user)), limits_(limits),
          writeTimer_(ws_.get_executor()) {
        user_->request_ = std::move(request);  // before the socket is shared with anyone
    }

    ~WebSocketSession() override { server_.unregisterSession(this); }

    void start(bhttp::request<bhttp::string_body> upgrade) {
        beast::get_lowest_layer(ws_).expires_never();
        auto timeouts = websocket::stream_base::timeout::suggested(beast::role_type::server);
        // A ping after half the idle time without traffic; no answer by the idle time closes.
        timeouts.idle_timeout = limits_.webSocketIdle;
        timeouts.keep_alive_pings = true;
        ws_.set_option(timeouts);
        ws_.read_message_max(limits_.webSocketMessageBytes);
        ws_.async_accept(upgrade, [self = self()](error_code ec) { self->onAccept(ec); });
    }

    void closeFromServer() override {
        net::post(ws_.get_executor(), [self = self()] {
            self->closed_ = true;
            self->writeTimer_.cancel();
            beast::get_lowest_layer(self->ws_).close();
        });
    }

    // Any thread.
    void send(std::string text) {
        {
            std::lock_guard lock(outMutex_);
            outbox_.push_back(std::move(text));
        }
        net::post(ws_.get_executor(), [self = self()] { self->flush(); });
    }
    void requestClose() {
        net::post(ws_.get_executor(), [self = self()] {
            self->closeRequested_ = true;
            self->flush();
        });
    }
    bool isOpen() const { return open_.load(); }

private:
    std::shared_ptr<WebSocketSession> self() {
        return std::static_pointer_cast<WebSocketSession>(shared_from_this());
    }

    enum class EventKind { Open, Text, Binary, Close };
    struct Event {
        EventKind kind;
        std::string data;
    };

    void onAccept(error_code ec) {
        if (ec || closed_) {
            end();
            return;
        }
        {
            std::lock_guard lock(user_->mutex_);
            user_->session_ = self();
        }
        open_ = true;
        server_.addWebSocket(user_);
        listed_ = true;
        deliver({EventKind::Open, {}});
        read();
    }

    void read() {
        ws_.async_read(buffer_, [self = self()](error_code ec, size_t) { self->onRead(ec); });
    }

    void onRead(error_code ec) {
        if (ec) {
            if (ec == websocket::error::message_too_big) {
                logLine("http: a WebSocket message exceeded the limit; closed with 1009");
            }
            end();
            return;
        }
        std::string data = beast::buffers_to_string(buffer_.data());
        buffer_.consume(buffer_.size());
        deliver({ws_.got_text() ? EventKind::Text : EventKind::Binary, std::move(data)});
        read();
    }

    // Strand: the socket has ended; it leaves the list and its close is delivered last.
    void end() {
        if (ended_) return;
        ended_ = true;
        open_ = false;
        closed_ = true;
        writeTimer_.cancel();
        error_code ignored;
        beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(ws_).close();
        if (listed_) {
            server_.removeWebSocket(user_.get());
            deliver({EventKind::Close, {}});
        }
    }

    // Callbacks run on a worker, one at a time per socket, in arrival order.
    void deliver(Event event) {
        bool schedule = false;
        {
            std::lock_guard lock(inMutex_);
            inbox_.push_back(std::move(event));
            if (!draining_) draining_ = schedule = true;
        }
        if (schedule) server_.workers.post([self = self()] { self->drain(); });
    }

    void drain() {
        for (;;) {
            Event event;
            {
                std::lock_guard lock(inMutex_);
                if (inbox_.empty()) {
                    draining_ = false;
                    return;
                }
                event = std::move(inbox_.front());
                inbox_.pop_front();
            }
            try {
                switch (event.kind) {
                    case EventKind::Open: user_->didOpen(); break;
                    case EventKind::Text: user_->didReceiveMessage(event.data); break;
                    case EventKind::Binary: user_->didReceiveBinary(event.data); break;
                    case EventKind::Close: user_->didClose(); break;
                }
            } catch (const std::exception& e) {
                logLine(std::string("http: a WebSocket callback threw: ") + e.what());
            } catch (...) {
                logLine("http: a WebSocket callback threw an unknown exception");
            }
        }
    }

    // Strand: writes queued messages one at a time.
    void flush() {
        if (writing_ || closed_) {
            if (closed_) {
                std::lock_guard lock(outMutex_);
                outbox_.clear();
            }
            return;
        }
        {
            std::lock_guard lock(outMutex_);
            if (!outbox_.empty()) {
                current_ = std::move(outbox_.front());
                outbox_.pop_front();
            } else if (closeRequested_) {
                closeRequested_ = false;
                writing_ = true;
                armWriteTimer();
                ws_.async_close(websocket::close_code::normal, [self = self()](error_code) {
                    self->writing_ = false;
                    self->writeTimer_.cancel();
                });
                return;
            } else {
                return;
            }
        }
        writing_ = true;
        ws_.text(true);
        armWriteTimer();
        ws_.async_write(net::buffer(current_), [self = self()](error_code ec, size_t) {
            self->writing_ = false;
            self->writeTimer_.cancel();
            if (ec) {
                self->end();
                return;
            }
            self->flush();
        });
    }

    void armWriteTimer() {
        writeTimer_.expires_after(limits_.write);
        writeTimer_.async_wait([self = self()](error_code ec) {
            if (ec) return;  // cancelled: the write finished
            logLine("http: a WebSocket write timed out");
            beast::get_lowest_layer(self->ws_).close();
        });
    }

    Server::Impl& server_;
    websocket::stream<beast::tcp_stream> ws_;
    std::shared_ptr<WebSocket> user_;
    Limits limits_;
    net::steady_timer writeTimer_;
    beast::flat_buffer buffer_;

    // Strand only.
    bool closed_ = false;
    bool ended_ = false;
    bool listed_ = false;
    bool writing_ = false;
    bool closeRequested_ = false;
    std::string current_;

    std::atomic<bool> open_{false};
    std::mutex outMutex_;
    std::deque<std::string> outbox_;
    std::mutex inMutex_;
    std::deque<Event> inbox_;
    bool draining_ = false;
};

WebSocket::~WebSocket() = default;

void WebSocket::sendText(std::string text) {
    std::shared_ptr<WebSocketSession> session;
    {
        std::lock_guard lock(mutex_);
        session = session_.lock();
    }
    if (session) session->send(std::move(text));
}

void WebSocket::close() {
    std::shared_ptr<WebSocketSession> session;
    {
        std::lock_guard lock(mutex_);
        session = session_.lock();
    }
    if (session) session->requestClose();
}

bool WebSocket::isOpen() const {
    std::lock_guard lock(mutex_);
    auto session = session_.lock();
    return session && session->isOpen();
}

// ---------------------------------------------------------------------------------------
// HTTP session

class HttpSession : public SessionBase {
public:
    HttpSession(Server::Impl& server, tcp::socket&& socket, std::shared_ptr<const RunSettings> settings,
                std::unique_ptr<Connection> connection)
        : server_(server), stream_(std::move(socket)), settings_(std::move(settings)),
          connection_(std::move(connection)) {}

    ~HttpSession() override { server_.unregisterSession(this); }

    void run() {
        net::dispatch(stream_.get_executor(), [self = self()] { self->readHeader(); });
    }

    void closeFromServer() override {
        connection_->noteConnectionClosed();
        net::post(stream_.get_executor(), [self = self()] {
            self->closed_ = true;
            self->stream_.close();
        });
    }

private:
    // What a worker made of one request, sent on the strand.
    struct Outgoing {
        std::string head;
        std::string body;                 // error replies
        std::unique_ptr<Reply> reply;     // streamed replies
        uint64_t replyBytes = 0;          // bytes of `reply` to send
        bool close = false;
        std::shared_ptr<WebSocket> webSocket;
        Request upgradeRequest;
    };

    std::shared_ptr<HttpSession> self() { return std::static_pointer_cast<HttpSession>(shared_from_this()); }

    void readHeader() {
        if (closed_) return;
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(settings_->limits.headerBytes));
        parser_->body_limit(settings_->limits.bodyBytes);
        stream_.expires_after(settings_->limits.idle);
        bhttp::async_read_header(stream_, buffer_, *parser_,
                                 [self = self()](error_code ec, size_t) { self->onHeader(ec); });
    }

    // Maps a read failure to the error status it is answered with, or 0 to close silently.
    static int statusForReadError(error_code ec) {
        if (ec == bhttp::error::header_limit) return 431;
        if (ec == bhttp::error::body_limit) return 413;
        if (ec == bhttp::error::end_of_stream || ec == bhttp::error::partial_message) return 0;
        if (ec.category() == bhttp::make_error_code(bhttp::error::bad_method).category()) return 400;
        return 0;
    }

    void onHeader(error_code ec) {
        if (ec) {
            failRead(ec);
            return;
        }
        auto& message = parser_->get();
        if (parser_->is_done()) {
            dispatchToWorker(0);
            return;
        }
        auto expect = message[bhttp::field::expect];
        if (message.version() == 11 && beast::iequals(expect, "100-continue")) {
            continueLine_ = "HTTP/1.1 100 Continue\r\n\r\n";
            stream_.expires_after(settings_->limits.write);
            net::async_write(stream_, net::buffer(continueLine_), [self = self()](error_code ec, size_t) {
                if (ec) {
                    self->stream_.close();
                    return;
                }
                self->readBody();
            });
            return;
        }
        readBody();
    }

    void readBody() {
        stream_.expires_after(settings_->limits.idle);
        bhttp::async_read(stream_, buffer_, *parser_, [self = self()](error_code ec, size_t) {
            if (ec) {
                self->failRead(ec);
                return;
            }
            self->dispatchToWorker(0);
        });
    }

    // A start line that is well formed but names another HTTP version (the parser refuses
    // both alike).
    bool startLineHasOtherVersion() const {
        std::string_view data(static_cast<const char*>(buffer_.data().data()), buffer_.data().size());
        auto end = data.find("\r\n");
        if (end == std::string_view::npos) return false;
        auto line = data.substr(0, end);
        auto space = line.rfind(' ');
        if (space == std::string_view::npos || line.find(' ') == space) return false;
        auto version = line.substr(space + 1);
        return version.size() == 8 && version.starts_with("HTTP/") && std::isdigit(static_cast<unsigned char>(version[5])) &&
               version[6] == '.' && std::isdigit(static_cast<unsigned char>(version[7]));
    }

    void failRead(error_code ec) {
        int status = closed_ ? 0 : statusForReadError(ec);
        if (status == 400 && ec == bhttp::error::bad_version && startLineHasOtherVersion()) status = 505;
        if (status == 0) {
            error_code ignored;
            stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
            stream_.close();
            return;
        }
        dispatchToWorker(status);
    }

    Request makeRequest() const {
        Request request;
        const auto& message = parser_->get();
        request.method = std::string(message.method_string());
        request.target = std::string(message.target());
        request.version = static_cast<int>(message.version());
        for (const auto& field : message) request.headers.add(field.name_string(), field.value());
        request.body = message.body();
        request.root = settings_->root;
        describePeer(stream_.socket(), request);
        return request;
    }

    // Strand: hands the request to a worker; `status` non-zero is an error found while reading.
    void dispatchToWorker(int status) {
        stream_.expires_never();
        auto request = std::make_shared<Request>(makeRequest());
        bool keepAlive = status == 0 && parser_->get().keep_alive();
        bool upgrade = status == 0 && websocket::is_upgrade(parser_->get());
        server_.workers.post([self = self(), request, status, keepAlive, upgrade] {
            auto out = std::make_shared<Outgoing>(self->prepare(*request, status, keepAlive, upgrade));
            net::post(self->stream_.get_executor(), [self, out] { self->send(std::move(*out)); });
        });
        if (status == 0 && !upgrade) watchForClose();
    }

    // Strand: while a worker makes the reply, notices a client that closes the connection (or
    // its sending side), so that the handler may give up work nobody will read. Bytes that
    // arrive instead (a pipelined request) end the watch and stay unread for the next request.
    void watchForClose() {
        watching_ = true;
        const unsigned round = ++watchRound_;
        stream_.socket().async_wait(tcp::socket::wait_read, [self = self(), round](error_code ec) {
            if (!self->watching_ || round != self->watchRound_ || self->closed_) return;
            self->watching_ = false;
            if (ec) return;
            char byte;
            ssize_t n = ::recv(self->stream_.socket().native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                self->connection_->noteConnectionClosed();
            } else if (n < 0) {
                self->watchForClose();  // woken without anything to read
            }
        });
    }

    // Strand: the reply is here; the socket is the writer's again.
    void stopWatching() {
        if (!watching_) return;
        watching_ = false;
        error_code ignored;
        stream_.socket().cancel(ignored);
    }

    // Worker: the reply for one request, as far as it can be made without the socket.
    Outgoing prepare(const Request& request, int status, bool keepAlive, bool upgrade) {
        Connection& connection = *connection_;
        bool head = request.method == "HEAD";
        auto error = [&](int code, Headers extra = {}, bool closeAfter = false) {
            ErrorResponse response{code, {}, {}};
            response.headers.set("Content-Length", "0");
            response.headers.setAll(extra);
            try {
                connection.preprocessErrorResponse(request, response);
            } catch (const std::exception& e) {
                logLine(std::string("http: the error hook threw: ") + e.what());
            } catch (...) {
                logLine("http: the error hook threw an unknown exception");
            }
            response.headers.set("Content-Length", std::to_string(response.body.size()));
            bool close = closeAfter || !keepAlive;
            if (close) {
                response.headers.set("Connection", "close");
            } else if (request.version == 10) {
                response.headers.set("Connection", "keep-alive");
            }
            Outgoing out;
            out.head = headText(code, response.headers);
            if (!head) out.body = std::move(response.body);
            out.close = close;
            return out;
        };

        if (status != 0) return error(status, {}, true);
        try {
            if (!connection.supportsMethod(request.method, request.path())) return error(405);
            if (upgrade) {
                if (int refusal = connection.webSocketRefusal(request)) return error(refusal);
                auto socket = connection.webSocketForURI(request);
                if (!socket) return error(404);
                Outgoing out;
                out.webSocket = std::move(socket);
                out.upgradeRequest = request;
                return out;
            }
            auto reply = connection.httpResponseForMethod(request);
            if (!reply) return error(404);

            uint64_t length = reply->contentLength();
            int code = reply->status();
            uint64_t first = 0;
            uint64_t count = length;
            Headers headers;
            auto range = request.headers.get("Range");
            if (range && reply->acceptsRanges() && code == 200) {
                auto resolved = parseByteRange(*range, length);
                if (resolved.kind == ByteRange::Kind::Unsatisfiable) {
                    Headers extra;
                    extra.set("Content-Range", "bytes */" + std::to_string(length));
                    return error(416, extra);
                }
                if (resolved.kind == ByteRange::Kind::Partial) {
                    code = 206;
                    first = resolved.first;
                    count = resolved.last - resolved.first + 1;
                }
            }
            headers.set("Content-Length", std::to_string(count));
            if (code == 206) {
                headers.set("Content-Range", "bytes " + std::to_string(first) + "-" +
                                                 std::to_string(first + count - 1) + "/" + std::to_string(length));
            } else {
                connection.addDefaultHeaders(request, headers);
            }
            headers.set("Date", formatHttpDate(std::chrono::system_clock::now()));
            headers.set("Accept-Ranges", "bytes");
            for (const auto& [name, value] : reply->httpHeaders().fields()) {
                if (!isFramingHeader(name)) headers.set(name, value);
            }
            if (!keepAlive) {
                headers.set("Connection", "close");
            } else if (request.version == 10) {
                headers.set("Connection", "keep-alive");
            }
            Outgoing out;
            out.head = headText(code, headers);
            out.close = !keepAlive;
            if (!head && count > 0) {
                reply->setOffset(first);
                out.replyBytes = count;
                out.reply = std::move(reply);
            }
            return out;
        } catch (const std::exception& e) {
            logLine("http: the handler for " + request.target + " threw: " + e.what());
            return error(500);
        } catch (...) {
            logLine("http: the handler for " + request.target + " threw an unknown exception");
            return error(500);
        }
    }

    // Strand.
    void send(Outgoing out) {
        stopWatching();
        if (closed_) {
            if (out.reply) abortReply(*out.reply);
            return;
        }
        if (out.webSocket) {
            upgrade(std::move(out.webSocket), std::move(out.upgradeRequest));
            return;
        }
        out_ = std::move(out);
        if (out_.reply) {
            if (!nextChunk()) return;
            writeBuffers({net::buffer(out_.head), net::buffer(chunk_)});
        } else {
            writeBuffers({net::buffer(out_.head), net::buffer(out_.body)});
        }
    }

    // Reads the next piece of a streamed reply into `chunk_`; false (and the connection
    // ended) when the reply gives less than it promised.
    bool nextChunk() {
        size_t want = static_cast<size_t>(std::min<uint64_t>(out_.replyBytes, kChunkBytes));
        try {
            chunk_ = out_.reply->readDataOfLength(want);
        } catch (const std::exception& e) {
            logLine(std::string("http: reading a reply failed: ") + e.what());
            chunk_.clear();
        }
        if (chunk_.size() > out_.replyBytes) chunk_.resize(static_cast<size_t>(out_.replyBytes));
        if (chunk_.empty()) {
            logLine("http: a reply ended before its length; connection closed");
            abortReply(*out_.reply);
            stream_.close();
            return false;
        }
        out_.replyBytes -= chunk_.size();
        return true;
    }

    void writeBuffers(std::array<net::const_buffer, 2> buffers) {
        stream_.expires_after(settings_->limits.write);
        net::async_write(stream_, buffers, [self = self()](error_code ec, size_t) { self->onWrite(ec); });
    }

    void onWrite(error_code ec) {
        if (ec) {
            if (out_.reply) abortReply(*out_.reply);
            stream_.close();
            return;
        }
        if (out_.reply && out_.replyBytes > 0) {
            if (!nextChunk()) return;
            stream_.expires_after(settings_->limits.write);
            net::async_write(stream_, net::buffer(chunk_), [self = self()](error_code ec, size_t) { self->onWrite(ec); });
            return;
        }
        bool close = out_.close;
        out_ = Outgoing{};
        chunk_.clear();
        chunk_.shrink_to_fit();
        if (close) {
            lingerAndClose();
        } else {
            readHeader();
        }
    }

    void abortReply(Reply& reply) {
        try {
            reply.abort();
            connection_->responseDidAbort(reply);
        } catch (const std::exception& e) {
            logLine(std::string("http: aborting a reply threw: ") + e.what());
        }
    }

    // After the last reply: stop sending, then read and discard what the client still sends
    // for a while, so that a reply sent before the whole request was read is not lost to a reset.
    void lingerAndClose() {
        error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.expires_after(kLingerTime);
        drain_.resize(16 * 1024);
        discard();
    }
    void discard() {
        stream_.async_read_some(net::buffer(drain_), [self = self()](error_code ec, size_t) {
            if (ec || self->closed_) {
                self->stream_.close();
                return;
            }
            self->discard();
        });
    }

    void upgrade(std::shared_ptr<WebSocket> user, Request request) {
        closed_ = true;  // the socket now belongs to the WebSocket session
        auto session = std::make_shared<WebSocketSession>(server_, std::move(stream_), std::move(user),
                                                          std::move(request), settings_->limits);
        server_.registerSession(session);
        session->start(parser_->release());
    }

    Server::Impl& server_;
    beast::tcp_stream stream_;
    std::shared_ptr<const RunSettings> settings_;
    std::unique_ptr<Connection> connection_;  // used on workers, one request at a time
    beast::flat_buffer buffer_;
    std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
    std::string continueLine_;
    Outgoing out_;
    std::string chunk_;
    std::vector<char> drain_;
    bool closed_ = false;  // strand only
    bool watching_ = false;     // strand only: a wait for the client's close is pending
    unsigned watchRound_ = 0;   // strand only: tells a cancelled wait from the current one
};

// ---------------------------------------------------------------------------------------
// Listener

StartResult Server::Impl::openAcceptor(int listenPort, Interfaces where) {
    auto port16 = static_cast<unsigned short>(listenPort);
    auto attempt = [&](const tcp::endpoint& endpoint, bool dualStack, error_code& ec) {
        auto candidate = std::make_unique<tcp::acceptor>(net::make_strand(ioc));
        candidate->open(endpoint.protocol(), ec);
        if (!ec && dualStack) candidate->set_option(net::ip::v6_only(false), ec);
        if (!ec) candidate->set_option(net::socket_base::reuse_address(true), ec);
        if (!ec) candidate->bind(endpoint, ec);
        if (!ec) candidate->listen(net::socket_base::max_listen_connections, ec);
        if (ec) candidate.reset();
        return candidate;
    };
    error_code ec;
    if (where == Interfaces::All) {
        acceptor = attempt(tcp::endpoint(net::ip::address_v6::any(), port16), true, ec);
        namespace errc = boost::system::errc;
        bool noIpv6 = ec == errc::address_family_not_supported || ec == errc::address_not_available ||
                      ec == errc::protocol_not_supported || ec == errc::invalid_argument;
        if (!acceptor && noIpv6) acceptor = attempt(tcp::endpoint(net::ip::address_v4::any(), port16), false, ec);
    } else {
        acceptor = attempt(tcp::endpoint(net::ip::address_v4::loopback(), port16), false, ec);
    }
    if (!acceptor) return {false, ec.message()};
    listeningPort = acceptor->local_endpoint(ec).port();
    acceptPause = std::make_unique<net::steady_timer>(acceptor->get_executor());
    pauseLength = std::chrono::milliseconds(0);
    return {true, {}};
}

void Server::Impl::accept(std::shared_ptr<const RunSettings> settings) {
    acceptor->async_accept(net::make_strand(ioc), [this, settings](error_code ec, tcp::socket socket) {
        if (ec == net::error::operation_aborted || !acceptor || !acceptor->is_open()) return;
        if (isExhaustion(ec)) {
            pauseAccepting(settings, ec);
            return;
        }
        if (ec) {
            logLine("http: accepting a connection failed: " + ec.message());
        } else {
            pauseLength = std::chrono::milliseconds(0);
            error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            std::unique_ptr<Connection> connection;
            try {
                connection = settings->factory();
            } catch (const std::exception& e) {
                logLine(std::string("http: making a connection handler failed: ") + e.what());
            }
            if (connection) {
                auto session = std::make_shared<HttpSession>(*this, std::move(socket), settings, std::move(connection));
                registerSession(session);
                session->run();
            }
        }
        accept(settings);
    });
}

// Acceptor's strand. One log line for each run of failures; the connections waiting meanwhile
// stay in the listen queue until a descriptor is free.
void Server::Impl::pauseAccepting(std::shared_ptr<const RunSettings> settings, const error_code& ec) {
    if (pauseLength.count() == 0) {
        logLine("http: accepting paused: " + systemErrorText(ec.value()) + "; trying again every " +
                std::to_string(kFirstAcceptPause.count()) + "-" + std::to_string(kLongestAcceptPause.count()) +
                " ms until it works");
        pauseLength = kFirstAcceptPause;
    } else {
        pauseLength = std::min<std::chrono::milliseconds>(pauseLength * 2, kLongestAcceptPause);
    }
    acceptPause->expires_after(pauseLength);
    acceptPause->async_wait([this, settings](error_code waited) {
        if (waited || !acceptor || !acceptor->is_open()) return;
        accept(settings);
    });
}

// ---------------------------------------------------------------------------------------
// Server

Server::Server() : impl_(std::make_unique<Impl>()) {}

Server::~Server() { stop(); }

void Server::setConnectionFactory(ConnectionFactory factory) {
    std::lock_guard lock(impl_->mutex);
    impl_->factory = std::move(factory);
}
void Server::setDocumentRoot(const std::filesystem::path& root) {
    std::lock_guard lock(impl_->mutex);
    impl_->root = root;
}
std::filesystem::path Server::documentRoot() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->root;
}
void Server::setPort(int port) {
    std::lock_guard lock(impl_->mutex);
    impl_->port = port;
}
int Server::port() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->port;
}
void Server::setInterfaces(Interfaces interfaces) {
    std::lock_guard lock(impl_->mutex);
    impl_->interfaces = interfaces;
}
void Server::setLimits(const Limits& limits) {
    std::lock_guard lock(impl_->mutex);
    impl_->limits = limits;
}
void Server::setType(const std::string& type) {
    std::lock_guard lock(impl_->mutex);
    impl_->type = type;
}
void Server::setName(const std::string& name) {
    std::lock_guard lock(impl_->mutex);
    impl_->name = name;
}
void Server::setServiceAdvertiser(std::shared_ptr<ServiceAdvertiser> advertiser) {
    std::lock_guard lock(impl_->mutex);
    impl_->advertiser = advertiser ? std::move(advertiser) : std::make_shared<ServiceAdvertiser>();
}

StartResult Server::start() {
    Impl& d = *impl_;
    std::lock_guard lock(d.mutex);
    if (d.running) return {true, {}};
    if (d.port < 0 || d.port > 65535) return {false, "The port " + std::to_string(d.port) + " is not a valid port"};
    if (!d.factory) return {false, "No connection handler was set"};

    auto settings = std::make_shared<RunSettings>(RunSettings{d.factory, d.root, d.limits});
    d.ioc.restart();
    auto opened = d.openAcceptor(d.port, d.interfaces);
    if (!opened) {
        logLine("http: could not listen on port " + std::to_string(d.port) + ": " + opened.error);
        return opened;
    }
    {
        std::lock_guard sessionsLock(d.sessionsMutex);
        d.stopping = false;
    }
    d.workGuard.emplace(net::make_work_guard(d.ioc));
    for (int i = 0; i < kIoThreads; ++i) d.ioThreads.emplace_back([&d] { d.ioc.run(); });
    net::post(d.acceptor->get_executor(), [&d, settings] { d.accept(settings); });
    d.running = true;
    logLine("http: listening on port " + std::to_string(d.listeningPort.load()));
    if (!d.type.empty()) d.advertiser->publish(d.type, d.name, d.listeningPort);
    return {true, {}};
}

void Server::stop() {
    Impl& d = *impl_;
    std::lock_guard lock(d.mutex);
    if (!d.running) return;
    std::vector<std::shared_ptr<SessionBase>> open;
    {
        std::lock_guard sessionsLock(d.sessionsMutex);
        d.stopping = true;
        for (auto& [raw, weak] : d.sessions) {
            if (auto session = weak.lock()) open.push_back(std::move(session));
        }
    }
    tcp::acceptor* acceptor = d.acceptor.get();
    net::steady_timer* pause = d.acceptPause.get();
    net::post(acceptor->get_executor(), [acceptor, pause] {
        error_code ignored;
        acceptor->close(ignored);
        pause->cancel();
    });
    for (auto& session : open) session->closeFromServer();
    open.clear();
    d.workGuard.reset();
    for (auto& thread : d.ioThreads) thread.join();
    d.ioThreads.clear();
    d.acceptPause.reset();
    d.acceptor.reset();
    if (!d.type.empty()) d.advertiser->unpublish();
    logLine("http: stopped listening on port " + std::to_string(d.listeningPort.load()));
    d.listeningPort = 0;
    d.running = false;
}

bool Server::isRunning() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->running;
}

int Server::listeningPort() const { return impl_->listeningPort.load(); }

void Server::forEachWebSocket(const std::function<void(WebSocket&)>& fn) const {
    std::lock_guard lock(impl_->socketsMutex);
    for (const auto& socket : impl_->webSockets) fn(*socket);
}

size_t Server::numberOfWebSockets() const {
    std::lock_guard lock(impl_->socketsMutex);
    return impl_->webSockets.size();
}

}  // namespace vantrel::http
