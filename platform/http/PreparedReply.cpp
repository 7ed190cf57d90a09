/*
 * Turns one request into a PreparedReply by calling the connection handler's hooks in order: the
 * method gate, then either the WebSocket refusal and socket lookup or the reply itself, and
 * finally framing through ReplyFraming. Every failure, a thrown exception included, ends in the
 * local error lambda. That lambda lets the error hook edit the headers and body before they are
 * framed. The strand variant tries only the handler's cheap answer and returns nothing for any
 * case that needs the error hook, so the worker path does the whole work again.
 */
#include "platform/http/PreparedReply.h"

#include <chrono>

#include "core/Log.h"
#include "platform/http/ReplyFraming.h"

namespace vantrel::http {

namespace {

// A reply framed for sending; nothing when its range cannot be satisfied (416, which goes
// through the error hook). `length` receives the reply's length.
std::optional<PreparedReply> frame(Connection& connection, const Request& request, bool keepAlive,
                                   std::unique_ptr<Reply> reply, uint64_t& length) {
    // The Range value is copied into the facts, while `ownHeaders` points into the reply, which
    // stays alive until `frame` returns.
    ReplyFacts facts;
    facts.method = request.method;
    facts.version = request.version;
    facts.keepAlive = keepAlive;
    facts.range = request.headers.get("Range");
    facts.status = reply->status();
    facts.length = reply->contentLength();
    facts.acceptsRanges = reply->acceptsRanges();
    facts.ownHeaders = &reply->httpHeaders();
    facts.date = formatHttpDate(std::chrono::system_clock::now());
    // frameReply may turn the status into 206 or 416 and gives the first byte and count; the
    // default-header hook runs only for a reply that is not a byte range.
    auto framed = frameReply(facts, [&](Headers& headers) { connection.addDefaultHeaders(request, headers); });
    length = facts.length;
    if (framed.status == 416) return std::nullopt;
    PreparedReply out;
    out.head = std::move(framed.head);
    out.close = framed.close;
    // count is 0 for HEAD or an empty body, and then the reply object is dropped here and only the
    // head goes out; for "bytes=10-" of a 100-byte file, first is 10, count is 90 and the reply is
    // read from offset 10.
    if (framed.count > 0) {
        reply->setOffset(framed.first);
        out.replyBytes = framed.count;
        out.reply = std::move(reply);
    }
    return out;
}

}  // namespace

// Worker: the reply for one request, as far as it can be made without the socket.
PreparedReply prepareReply(Connection& connection, const Request& request, int status, bool keepAlive, bool upgrade) {
    // The hook sees headers already holding "Content-Length: 0" plus any extras; if it throws, the
    // reply still goes out with whatever it had set before throwing.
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
        // Content-Length is set again from the body the hook left; the connection closes when
        // asked to or when no further request may follow.
        auto frame = frameErrorReply(code, std::move(response.headers), response.body.size(), request.method,
                                     request.version, closeAfter || !keepAlive);
        PreparedReply out;
        out.head = std::move(frame.head);
        // count is non-zero only when the method is not HEAD and the body is not empty, so only
        // then is the body kept.
        if (frame.count > 0) out.body = std::move(response.body);
        out.close = frame.close;
        return out;
    };

    // A read error always closes the connection and never reaches the handler.
    if (status != 0) return error(status, {}, true);
    try {
        if (!connection.supportsMethod(request.method, request.path())) return error(405);
        // An upgrade stops here: a non-zero refusal code becomes the error status, a missing
        // socket gives 404, and an accepted socket carries a copy of the request and no head.
        if (upgrade) {
            if (int refusal = connection.webSocketRefusal(request)) return error(refusal);
            auto socket = connection.webSocketForURI(request);
            if (!socket) return error(404);
            PreparedReply out;
            out.webSocket = std::move(socket);
            out.upgradeRequest = request;
            return out;
        }
        auto reply = connection.httpResponseForMethod(request);
        if (!reply) return error(404);
        uint64_t length = 0;
        if (auto out = frame(connection, request, keepAlive, std::move(reply), length)) return std::move(*out);
        Headers extra;
        extra.set("Content-Range", "bytes */" + std::to_string(length));
        return error(416, extra);
    } catch (const std::exception& e) {
        logLine("http: the handler for " + request.target + " threw: " + e.what());
        return error(500);
    } catch (...) {
        logLine("http: the handler for " + request.target + " threw an unknown exception");
        return error(500);
    }
}

// Strand: the cheap reply, or nothing for a worker. A handler that throws here is asked again
// on a worker, which answers as it would have (500 included).
std::optional<PreparedReply> prepareReplyAtOnce(Connection& connection, const Request& request, bool keepAlive) {
    try {
        // Unsupported method, no cheap reply, 416 and any exception all give nothing, so the
        // worker path answers them with the error hook.
        if (!connection.supportsMethod(request.method, request.path())) return std::nullopt;
        auto reply = connection.httpResponseAtOnce(request);
        if (!reply) return std::nullopt;
        uint64_t length = 0;
        return frame(connection, request, keepAlive, std::move(reply), length);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace vantrel::http
