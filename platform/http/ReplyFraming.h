#pragma once
// How a reply goes out on the wire, worked out without a socket: the status line and header
// fields, in this order: "Content-Length" (and "Content-Range" for a byte range), the
// connection's default headers (not for a byte range), "Date", "Accept-Ranges: bytes", then the
// reply's own headers copied over these (framing headers aside), then "Connection". A HEAD
// request gets the same head and no body. Fields holding control characters are dropped and
// logged. "Connection: close" goes with every reply after which the connection ends;
// "Connection: keep-alive" with every other reply to HTTP/1.0.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http/Headers.h"

namespace vantrel::http {

// What the server knows of one request and its reply when it frames the reply.
struct ReplyFacts {
    std::string_view method;            // "HEAD" gets the head only
    int version = 11;                   // 10 for HTTP/1.0, 11 for HTTP/1.1
    bool keepAlive = true;              // another request may follow on the connection
    std::optional<std::string> range;   // the request's "Range" header
    int status = 200;                   // the reply's status
    uint64_t length = 0;                // the reply's content length
    bool acceptsRanges = false;         // a "Range" header may cut the reply (only with 200)
    const Headers* ownHeaders = nullptr;  // the reply's own headers
    std::string date;                   // the "Date" value
};

// The framed reply: its head and which bytes of the body follow it.
struct ReplyFrame {
    // 200, 206 or the reply's own status; 416 for a range that the body cannot satisfy, which
    // is answered with an error reply ("Content-Range: bytes */<length>") instead of this head.
    int status = 200;
    std::string head;    // status line and fields, ending with the empty line; empty for 416
    uint64_t first = 0;  // the body's bytes [first, first + count) follow the head
    uint64_t count = 0;  // 0 for HEAD and for an empty body
    bool close = false;  // the connection ends after this reply
};

// Frames a reply. `addDefaultHeaders` (may be empty) adds the connection's default headers
// for a reply that is not a byte range.
ReplyFrame frameReply(const ReplyFacts& facts, const std::function<void(Headers&)>& addDefaultHeaders);

// Frames an error reply whose fields the error hook has seen: "Content-Length" is set from the
// body's length in place, then "Connection". `close` ends the connection after it.
ReplyFrame frameErrorReply(int status, Headers headers, uint64_t bodyLength, std::string_view method,
                           int version, bool close);

// The status line and the fields as written: unsafe fields dropped (and logged), the empty
// line at the end. The reason phrase is the standard one, empty for an unknown status.
std::string headText(int status, const Headers& headers);

}  // namespace vantrel::http
