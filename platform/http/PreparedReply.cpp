#include "platform/http/PreparedReply.h"

#include <chrono>

#include "core/Log.h"
#include "platform/http/ReplyFraming.h"

namespace vantrel::http {

// Worker: the reply for one request, as far as it can be made without the socket.
PreparedReply prepareReply(Connection& connection, const Request& request, int status, bool keepAlive, bool upgrade) {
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
        auto frame = frameErrorReply(code, std::move(response.headers), response.body.size(), request.method,
                                     request.version, closeAfter || !keepAlive);
        PreparedReply out;
        out.head = std::move(frame.head);
        if (frame.count > 0) out.body = std::move(response.body);
        out.close = frame.close;
        return out;
    };

    if (status != 0) return error(status, {}, true);
    try {
        if (!connection.supportsMethod(request.method, request.path())) return error(405);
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
        auto frame = frameReply(facts, [&](Headers& headers) { connection.addDefaultHeaders(request, headers); });
        if (frame.status == 416) {
            Headers extra;
            extra.set("Content-Range", "bytes */" + std::to_string(facts.length));
            return error(416, extra);
        }
        PreparedReply out;
        out.head = std::move(frame.head);
        out.close = frame.close;
        if (frame.count > 0) {
            reply->setOffset(frame.first);
            out.replyBytes = frame.count;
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

}  // namespace vantrel::http
