/*
 * Builds the wire head of a reply from ReplyFacts. A Range header is resolved only for a 200 reply
 * that accepts ranges, giving either 206 with Content-Range or a bare 416 frame with no head.
 * Fields are gathered in one Headers map where a later set replaces an earlier one, so the reply's
 * own fields override the defaults except for the framing fields, and Connection is set last.
 * headText then writes the status line and each safe field. Error replies skip range handling and
 * default headers.
 */
#include "platform/http/ReplyFraming.h"

#include <algorithm>

#include <boost/beast/http/status.hpp>

#include "core/Ascii.h"
#include "core/Log.h"
#include "platform/http/Reply.h"

namespace vantrel::http {

namespace {

std::string reasonPhrase(int status) {
    namespace bhttp = boost::beast::http;
    auto text = bhttp::obsolete_reason(bhttp::int_to_status(static_cast<unsigned>(status)));
    // Beast gives this placeholder for a code it does not know, e.g. 299; an empty reason still
    // leaves the space after the code.
    if (text == "<unknown-status>") return "";
    return std::string(text);
}

bool isFramingHeader(std::string_view name) {
    // Names are matched ignoring case, so a handler's "content-length" is dropped too.
    for (std::string_view framing : {"Content-Length", "Transfer-Encoding", "Connection"}) {
        if (name.size() == framing.size() &&
            std::equal(name.begin(), name.end(), framing.begin(), [](char a, char b) {
                return ascii::toLower(a) == ascii::toLower(b);
            })) {
            return true;
        }
    }
    return false;
}

void setConnection(Headers& headers, bool close, int version) {
    if (close) {
        headers.set("Connection", "close");
    } else if (version == 10) {
        headers.set("Connection", "keep-alive");
    }
}

}  // namespace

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

ReplyFrame frameReply(const ReplyFacts& facts, const std::function<void(Headers&)>& addDefaultHeaders) {
    ReplyFrame frame;
    frame.status = facts.status;
    frame.close = !facts.keepAlive;
    uint64_t count = facts.length;
    if (facts.range && facts.acceptsRanges && facts.status == 200) {
        auto resolved = parseByteRange(*facts.range, facts.length);
        if (resolved.kind == ByteRange::Kind::Unsatisfiable) {
            // The head stays empty; the caller answers with an error reply instead.
            frame.status = 416;
            return frame;
        }
        if (resolved.kind == ByteRange::Kind::Partial) {
            frame.status = 206;
            frame.first = resolved.first;
            // Bounds are inclusive: first 10 and last 99 give count 90.
            count = resolved.last - resolved.first + 1;
        }
    }
    Headers headers;
    headers.set("Content-Length", std::to_string(count));
    if (frame.status == 206) {
        headers.set("Content-Range", "bytes " + std::to_string(frame.first) + "-" +
                                         std::to_string(frame.first + count - 1) + "/" + std::to_string(facts.length));
    } else if (addDefaultHeaders) {
        addDefaultHeaders(headers);
    }
    headers.set("Date", facts.date);
    headers.set("Accept-Ranges", "bytes");
    if (facts.ownHeaders) {
        for (const auto& [name, value] : facts.ownHeaders->fields()) {
            // Copying last lets the reply override Date, Accept-Ranges or a default header, while
            // Content-Length, Transfer-Encoding and Connection stay the server's so that the
            // framing matches the bytes sent.
            if (!isFramingHeader(name)) headers.set(name, value);
        }
    }
    setConnection(headers, frame.close, facts.version);
    frame.head = headText(frame.status, headers);
    // HEAD keeps the Content-Length of the full or ranged body but is sent none of it.
    if (facts.method != "HEAD") frame.count = count;
    return frame;
}

ReplyFrame frameErrorReply(int status, Headers headers, uint64_t bodyLength, std::string_view method,
                           int version, bool close) {
    // Set after the hook ran, so a Content-Length the hook wrote is replaced by the real body
    // length.
    headers.set("Content-Length", std::to_string(bodyLength));
    setConnection(headers, close, version);
    ReplyFrame frame;
    frame.status = status;
    frame.head = headText(status, headers);
    frame.count = method == "HEAD" ? 0 : bodyLength;
    frame.close = close;
    return frame;
}

}  // namespace vantrel::http
