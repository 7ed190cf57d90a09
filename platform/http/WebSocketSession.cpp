/*
 * Runs the server side of one WebSocket. start sets the timeouts and message limit and accepts the
 * handshake; onAccept links the application object, lists it with the server and starts the read
 * loop. Received frames and the final close become events that deliver queues and drain runs on
 * the worker pool one at a time. send may run on any thread: it charges the byte count at once and
 * posts the text to the socket's executor, where enqueue and flush write one message at a time
 * under a write timer. end is the one place where a session stops.
 */
#include "platform/http/WebSocketSession.h"

#include "core/Log.h"

namespace vantrel::http {

WebSocketSession::WebSocketSession(Server::Impl& server, beast::tcp_stream&& stream, std::shared_ptr<WebSocket> user,
                                   Request request, const Limits& limits)
    : server_(server), ws_(std::move(stream)), user_(std::move(user)), limits_(limits),
      writeTimer_(ws_.get_executor()) {
    user_->request_ = std::move(request);  // before the socket is shared with anyone
}

WebSocketSession::~WebSocketSession() { server_.unregisterSession(this); }

void WebSocketSession::start(bhttp::request<bhttp::string_body> upgrade) {
    // The HTTP session's stream deadline is cleared; from here the WebSocket's own idle timeout
    // governs the connection.
    beast::get_lowest_layer(ws_).expires_never();
    auto timeouts = websocket::stream_base::timeout::suggested(beast::role_type::server);
    // A ping after half the idle time without traffic; no answer by the idle time closes.
    timeouts.idle_timeout = limits_.webSocketIdle;
    timeouts.keep_alive_pings = true;
    ws_.set_option(timeouts);
    ws_.read_message_max(limits_.webSocketMessageBytes);
    ws_.async_accept(upgrade, [self = self()](error_code ec) { self->onAccept(ec); });
}

void WebSocketSession::closeFromServer() {
    // Posted so that the flags, timer and socket are touched only on the socket's executor;
    // closing the socket makes the pending read fail, and its handler then calls end.
    net::post(ws_.get_executor(), [self = self()] {
        self->closed_ = true;
        self->writeTimer_.cancel();
        beast::get_lowest_layer(self->ws_).close();
    });
}

void WebSocketSession::send(std::string text) {
    // After the first overflow, later sends are dropped without being counted.
    if (overflowed_.load()) return;
    const size_t cost = text.size() + kMessageOverhead;
    // The cost is charged before the check, so concurrent senders see each other's bytes, and an
    // empty queue (before == 0) always takes the message. With the default 8 MiB (8,388,608)
    // limit, 8,388,000 queued plus a 1,000-byte text costing 1,064 goes over, so the charge is
    // undone.
    const size_t before = queued_.fetch_add(cost);
    if (before != 0 && before + cost > limits_.webSocketQueueBytes) {
        queued_.fetch_sub(cost);
        // exchange lets only the first overflowing send, on whatever thread, post the drop.
        if (!overflowed_.exchange(true)) net::post(ws_.get_executor(), [self = self()] { self->dropSlowReader(); });
        return;
    }
    // The text stays counted until its write completes or it is discarded through forget.
    net::post(ws_.get_executor(), [self = self(), text = std::move(text)]() mutable { self->enqueue(std::move(text)); });
}

void WebSocketSession::requestClose() {
    net::post(ws_.get_executor(), [self = self()] {
        // flush sends the close at once when nothing is queued, otherwise after the last queued
        // message.
        self->closeRequested_ = true;
        self->flush();
    });
}

void WebSocketSession::onAccept(error_code ec) {
    // closed_ is already set when closeFromServer ran before the handshake finished; the session
    // then ends without ever being listed, so no close is delivered.
    if (ec || closed_) {
        end();
        return;
    }
    {
        // From here sendText and the other WebSocket calls reach this session.
        std::lock_guard lock(user_->mutex_);
        user_->session_ = self();
    }
    open_ = true;
    server_.addWebSocket(user_);
    // Tells end that the socket must leave the server's list and that its close must be delivered.
    listed_ = true;
    deliver({EventKind::Open, {}});
    read();
}

void WebSocketSession::read() {
    ws_.async_read(buffer_, [self = self()](error_code ec, size_t) { self->onRead(ec); });
}

void WebSocketSession::onRead(error_code ec) {
    // Any read error ends the session, the peer's own close included; only the message limit gets
    // a log line.
    if (ec) {
        if (ec == websocket::error::message_too_big) {
            logLine("http: a WebSocket message exceeded the limit; closed with 1009");
        }
        end();
        return;
    }
    std::string data = beast::buffers_to_string(buffer_.data());
    // The buffer is emptied so that the next message starts from nothing.
    buffer_.consume(buffer_.size());
    deliver({ws_.got_text() ? EventKind::Text : EventKind::Binary, std::move(data)});
    read();
}

// Strand: the socket has ended; it leaves the list and its close is delivered last.
void WebSocketSession::end() {
    // A read error, a write error and an overflow can each reach here; the flag makes every call
    // after the first do nothing.
    if (ended_) return;
    ended_ = true;
    open_ = false;
    closed_ = true;
    writeTimer_.cancel();
    // Each discarded message gives back its counted bytes.
    for (const auto& message : outbox_) forget(message.size());
    outbox_.clear();
    error_code ignored;
    // Errors are ignored: the timer or closeFromServer may already have closed the socket.
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws_).close();
    if (listed_) {
        server_.removeWebSocket(user_.get());
        deliver({EventKind::Close, {}});
    }
}

// Strand: a send found the queue full.
void WebSocketSession::dropSlowReader() {
    if (ended_) return;
    logLine("http: a WebSocket peer stopped reading (" + std::to_string(queued_.load()) +
            " bytes waiting); closed");
    end();
}

// Callbacks run on a worker, one at a time per socket, in arrival order.
void WebSocketSession::deliver(Event event) {
    bool schedule = false;
    {
        std::lock_guard lock(inMutex_);
        inbox_.push_back(std::move(event));
        // Only the call that finds no drain running posts one; later events join the same inbox.
        if (!draining_) draining_ = schedule = true;
    }
    if (schedule) server_.workers.post([self = self()] { self->drain(); });
}

void WebSocketSession::drain() {
    for (;;) {
        Event event;
        {
            std::lock_guard lock(inMutex_);
            if (inbox_.empty()) {
                // draining_ is cleared under the lock while the inbox is seen empty, so an event
                // pushed after this posts a new drain.
                draining_ = false;
                return;
            }
            event = std::move(inbox_.front());
            inbox_.pop_front();
        }
        // A throwing callback is logged and the remaining events are still delivered.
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

// Strand: a message from `send`.
void WebSocketSession::enqueue(std::string text) {
    if (closed_) {
        forget(text.size());
        return;
    }
    outbox_.push_back(std::move(text));
    flush();
}

// Strand: writes queued messages one at a time.
void WebSocketSession::flush() {
    if (closed_) {
        for (const auto& message : outbox_) forget(message.size());
        outbox_.clear();
        return;
    }
    if (writing_) return;
    if (outbox_.empty()) {
        // With nothing queued, a requested close is sent in place of a message; it sets writing_
        // so no message write overlaps it.
        if (!closeRequested_) return;
        closeRequested_ = false;
        writing_ = true;
        armWriteTimer();
        ws_.async_close(websocket::close_code::normal, [self = self()](error_code) {
            self->writing_ = false;
            self->writeTimer_.cancel();
        });
        return;
    }
    current_ = std::move(outbox_.front());
    outbox_.pop_front();
    writing_ = true;
    // Every outgoing message goes as a text frame.
    ws_.text(true);
    armWriteTimer();
    ws_.async_write(net::buffer(current_), [self = self()](error_code ec, size_t) {
        self->writing_ = false;
        self->writeTimer_.cancel();
        // The count is released whether the write succeeded or failed.
        self->forget(self->current_.size());
        self->current_.clear();
        if (ec) {
            self->end();
            return;
        }
        // On success, the next queued message or a pending close is started.
        self->flush();
    });
}

void WebSocketSession::armWriteTimer() {
    writeTimer_.expires_after(limits_.write);
    writeTimer_.async_wait([self = self()](error_code ec) {
        if (ec) return;  // cancelled: the write finished
        logLine("http: a WebSocket write timed out");
        // Closing the socket makes the pending write fail, and its handler then ends the session.
        beast::get_lowest_layer(self->ws_).close();
    });
}

}  // namespace vantrel::http
