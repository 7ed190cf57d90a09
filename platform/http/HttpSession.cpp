#include "platform/http/HttpSession.h"

#include <cerrno>
#include <limits>

#include <sys/sendfile.h>
#include <sys/socket.h>

#include "core/Ascii.h"
#include "core/Log.h"
#include "platform/http/WebSocketSession.h"

namespace vantrel::http {

namespace {

constexpr size_t kChunkBytes = 128 * 1024;
constexpr auto kLingerTime = std::chrono::seconds(5);

// Maps a read failure to the error status it is answered with, or 0 to close silently.
int statusForReadError(error_code ec) {
    if (ec == bhttp::error::header_limit) return 431;
    if (ec == bhttp::error::body_limit) return 413;
    if (ec == bhttp::error::end_of_stream || ec == bhttp::error::partial_message) return 0;
    if (ec.category() == bhttp::make_error_code(bhttp::error::bad_method).category()) return 400;
    return 0;
}

}  // namespace

HttpSession::HttpSession(Server::Impl& server, tcp::socket&& socket, std::shared_ptr<const RunSettings> settings,
                         std::unique_ptr<Connection> connection)
    : server_(server), stream_(std::move(socket)), settings_(std::move(settings)),
      connection_(std::move(connection)), sendfileTimer_(stream_.get_executor()) {}

HttpSession::~HttpSession() { server_.unregisterSession(this); }

void HttpSession::run() {
    net::dispatch(stream_.get_executor(), [self = self()] { self->readHeader(); });
}

void HttpSession::closeFromServer() {
    connection_->noteConnectionClosed();
    net::post(stream_.get_executor(), [self = self()] {
        self->closed_ = true;
        self->sendfileTimer_.cancel();
        self->stream_.close();
    });
}

void HttpSession::readHeader() {
    if (closed_) return;
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(settings_->limits.headerBytes));
    parser_->body_limit(settings_->limits.bodyBytes);
    stream_.expires_after(settings_->limits.idle);
    bhttp::async_read_header(stream_, buffer_, *parser_, [self = self()](error_code ec, size_t) { self->onHeader(ec); });
}

void HttpSession::onHeader(error_code ec) {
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

void HttpSession::readBody() {
    stream_.expires_after(settings_->limits.idle);
    bhttp::async_read(stream_, buffer_, *parser_, [self = self()](error_code ec, size_t) {
        if (ec) {
            self->failRead(ec);
            return;
        }
        self->dispatchToWorker(0);
    });
}

// A start line that is well formed but names another HTTP version (the parser refuses both
// alike).
bool HttpSession::startLineHasOtherVersion() const {
    std::string_view data(static_cast<const char*>(buffer_.data().data()), buffer_.data().size());
    auto end = data.find("\r\n");
    if (end == std::string_view::npos) return false;
    auto line = data.substr(0, end);
    auto space = line.rfind(' ');
    if (space == std::string_view::npos || line.find(' ') == space) return false;
    auto version = line.substr(space + 1);
    return version.size() == 8 && version.starts_with("HTTP/") && ascii::isDigit(version[5]) &&
           version[6] == '.' && ascii::isDigit(version[7]);
}

void HttpSession::failRead(error_code ec) {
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

Request HttpSession::makeRequest() {
    Request request;
    const auto& message = parser_->get();
    request.method = std::string(message.method_string());
    request.target = std::string(message.target());
    request.version = static_cast<int>(message.version());
    for (const auto& field : message) request.headers.add(field.name_string(), field.value());
    request.body = message.body();
    request.root = settings_->root;
    // The peer stays the same for the connection's life: asked once.
    if (peer_.peer.empty()) describePeer(stream_.socket(), peer_);
    request.peer = peer_.peer;
    request.peerIsLoopback = peer_.peerIsLoopback;
    return request;
}

// Strand: answers the request at once when the handler can, else hands it to a worker;
// `status` non-zero is an error found while reading. Either way the next request is read only
// once this reply is out, so replies keep their order.
void HttpSession::dispatchToWorker(int status) {
    stream_.expires_never();
    Request made = makeRequest();
    bool keepAlive = status == 0 && parser_->get().keep_alive();
    bool upgrade = status == 0 && websocket::is_upgrade(parser_->get());
    if (status == 0 && !upgrade) {
        if (auto out = prepareReplyAtOnce(*connection_, made, keepAlive)) {
            send(std::move(*out));
            return;
        }
    }
    auto request = std::make_shared<Request>(std::move(made));
    server_.workers.post([self = self(), request, status, keepAlive, upgrade] {
        auto out = std::make_shared<PreparedReply>(prepareReply(*self->connection_, *request, status, keepAlive, upgrade));
        net::post(self->stream_.get_executor(), [self, out] { self->send(std::move(*out)); });
    });
    if (status == 0 && !upgrade) watchForClose();
}

// Strand: while a worker makes the reply, notices a client that closes the connection (or its
// sending side), so that the handler may give up work nobody will read. Bytes that arrive
// instead (a pipelined request) end the watch and stay unread for the next request.
void HttpSession::watchForClose() {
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
void HttpSession::stopWatching() {
    if (!watching_) return;
    watching_ = false;
    error_code ignored;
    stream_.socket().cancel(ignored);
}

// Strand.
void HttpSession::send(PreparedReply out) {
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
        if (dynamic_cast<FileReply*>(out_.reply.get())) {
            sendFile();
            return;
        }
        if (auto body = out_.reply->bodyInMemory()) {
            sendFromMemory(*body);
            return;
        }
        if (!nextChunk()) return;
        writeBuffers({net::buffer(out_.head), net::buffer(chunk_)});
    } else {
        writeBuffers({net::buffer(out_.head), net::buffer(out_.body)});
    }
}

// Reads the next piece of a streamed reply into `chunk_`; false (and the connection ended)
// when the reply gives less than it promised.
bool HttpSession::nextChunk() {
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

// Strand: the head and the body's bytes from where the reply keeps them, in one write; the
// reply stays alive (in `out_`) until the write is done.
void HttpSession::sendFromMemory(std::string_view body) {
    const uint64_t first = out_.reply->offset();
    if (first > body.size() || out_.replyBytes > body.size() - first) {
        logLine("http: a reply ended before its length; connection closed");
        abortReply(*out_.reply);
        stream_.close();
        return;
    }
    const auto bytes = net::buffer(body.data() + first, static_cast<size_t>(out_.replyBytes));
    out_.replyBytes = 0;
    writeBuffers({net::buffer(out_.head), bytes});
}

void HttpSession::writeBuffers(std::array<net::const_buffer, 2> buffers) {
    stream_.expires_after(settings_->limits.write);
    net::async_write(stream_, buffers, [self = self()](error_code ec, size_t) { self->onWrite(ec); });
}

void HttpSession::onWrite(error_code ec) {
    if (ec) {
        failWrite();
        return;
    }
    if (out_.reply && out_.replyBytes > 0) {
        if (!nextChunk()) return;
        stream_.expires_after(settings_->limits.write);
        net::async_write(stream_, net::buffer(chunk_), [self = self()](error_code ec, size_t) { self->onWrite(ec); });
        return;
    }
    finishReply();
}

// Strand: the head goes out with a hint that more follows, then the file's bytes go from the
// page cache to the socket without passing through this process.
void HttpSession::sendFile() {
    auto& socket = stream_.socket();
    error_code ec;
    socket.native_non_blocking(true, ec);
    if (ec) {
        failWrite();
        return;
    }
    const ssize_t sent =
        ::send(socket.native_handle(), out_.head.data(), out_.head.size(), MSG_MORE | MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent == static_cast<ssize_t>(out_.head.size())) {
        sendFileBytes();
        return;
    }
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        failWrite();
        return;
    }
    // The socket took only part of the head (or none): the rest the ordinary way.
    const size_t done = sent > 0 ? static_cast<size_t>(sent) : 0;
    stream_.expires_after(settings_->limits.write);
    net::async_write(stream_, net::buffer(out_.head) + done, [self = self()](error_code ec, size_t) {
        if (ec) {
            self->failWrite();
            return;
        }
        self->sendFileBytes();
    });
}

// Strand: as much of the file as the socket takes; waits for room while it is full.
void HttpSession::sendFileBytes() {
    auto& file = static_cast<FileReply&>(*out_.reply);
    const int socket = stream_.socket().native_handle();
    while (out_.replyBytes > 0) {
        off_t offset = static_cast<off_t>(file.offset());
        const size_t want = static_cast<size_t>(std::min<uint64_t>(out_.replyBytes, 1u << 30));
        const ssize_t n = ::sendfile(socket, file.descriptor(), &offset, want);
        if (n > 0) {
            file.setOffset(static_cast<uint64_t>(offset));
            out_.replyBytes -= static_cast<uint64_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            sendfileTimer_.expires_after(settings_->limits.write);
            sendfileTimer_.async_wait([self = self()](error_code ec) {
                if (ec) return;  // cancelled: the socket had room again
                self->stream_.close();
            });
            stream_.socket().async_wait(tcp::socket::wait_write, [self = self()](error_code ec) {
                self->sendfileTimer_.cancel();
                if (ec || self->closed_) {
                    self->failWrite();
                    return;
                }
                self->sendFileBytes();
            });
            return;
        }
        if (n == 0) logLine("http: a reply ended before its length; connection closed");
        failWrite();
        return;
    }
    finishReply();
}

// Strand: the reply could not be sent to its end.
void HttpSession::failWrite() {
    if (out_.reply) abortReply(*out_.reply);
    out_.reply.reset();
    stream_.close();
}

// Strand: the reply is out; the next request, or the end of the connection.
void HttpSession::finishReply() {
    bool close = out_.close;
    out_ = PreparedReply{};
    chunk_.clear();
    chunk_.shrink_to_fit();
    if (close) {
        lingerAndClose();
    } else {
        readHeader();
    }
}

void HttpSession::abortReply(Reply& reply) {
    try {
        reply.abort();
        connection_->responseDidAbort(reply);
    } catch (const std::exception& e) {
        logLine(std::string("http: aborting a reply threw: ") + e.what());
    }
}

// After the last reply: stop sending, then read and discard what the client still sends for
// a while, so that a reply sent before the whole request was read is not lost to a reset.
void HttpSession::lingerAndClose() {
    error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(kLingerTime);
    drain_.resize(16 * 1024);
    discard();
}

void HttpSession::discard() {
    stream_.async_read_some(net::buffer(drain_), [self = self()](error_code ec, size_t) {
        if (ec || self->closed_) {
            self->stream_.close();
            return;
        }
        self->discard();
    });
}

void HttpSession::upgrade(std::shared_ptr<WebSocket> user, Request request) {
    closed_ = true;  // the socket now belongs to the WebSocket session
    auto session = std::make_shared<WebSocketSession>(server_, std::move(stream_), std::move(user), std::move(request),
                                                      settings_->limits);
    server_.registerSession(session);
    session->start(parser_->release());
}

}  // namespace vantrel::http
