#pragma once
// The worker's half of answering one request: the connection handler's hooks run (method gate,
// upgrade, the reply, the error hook) and the reply is framed (see ReplyFraming.h), with no
// socket involved. The HTTP session then writes what comes out, on its strand. A cheap reply
// may be made on the strand itself (`prepareReplyAtOnce`), without a worker.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/http/Connection.h"
#include "platform/http/Reply.h"
#include "platform/http/Request.h"

namespace vantrel::http {

class WebSocket;

// What a worker made of one request.
struct PreparedReply {
    std::string head;                 // status line and fields
    std::string body;                 // error replies
    std::unique_ptr<Reply> reply;     // streamed replies, the offset set to the first byte
    uint64_t replyBytes = 0;          // bytes of `reply` still to send
    bool close = false;               // the connection ends after this reply
    std::shared_ptr<WebSocket> webSocket;  // an accepted upgrade (nothing else is set)
    Request upgradeRequest;
};

// `status` non-zero is an error found while reading the request (the connection ends after
// it); `keepAlive` tells whether another request may follow; `upgrade` marks a WebSocket
// handshake. A handler that throws gives 500.
PreparedReply prepareReply(Connection& connection, const Request& request, int status, bool keepAlive, bool upgrade);

// The same for a request read without error and no upgrade, when the handler answers it at
// once (`Connection::httpResponseAtOnce`) and the answer needs no error hook; nothing when the
// request is for a worker (`prepareReply`).
std::optional<PreparedReply> prepareReplyAtOnce(Connection& connection, const Request& request, bool keepAlive);

}  // namespace vantrel::http
