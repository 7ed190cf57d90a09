#pragma once
// The view of one parsed request that handlers see. Everything is a copy: a handler may keep
// it past the call. For an error reply that the server makes before the request was read
// whole (400, 413, 431), only the parts parsed so far are filled.
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/http/Headers.h"

namespace vantrel::http {

struct Request {
    std::string method;        // as received, e.g. "GET"
    std::string target;        // the request target exactly as received (percent-encoded)
    int version = 11;          // 10 for HTTP/1.0, 11 for HTTP/1.1
    Headers headers;           // names compared ignoring case
    std::string body;          // whole body (Content-Length or chunked), empty when none
    std::string peer;          // peer address as text; IPv4-mapped IPv6 shown as IPv4
    bool peerIsLoopback = false;  // 127.0.0.0/8, ::1 or ::ffff:127.x
    std::filesystem::path root;   // the server's document root when the request was read

    // The target before its first "?", and the text after it (still percent-encoded).
    std::string_view path() const {
        auto q = target.find('?');
        return std::string_view(target).substr(0, q);
    }
    std::string_view query() const {
        auto q = target.find('?');
        return q == std::string::npos ? std::string_view() : std::string_view(target).substr(q + 1);
    }
    std::optional<std::string> header(std::string_view name) const { return headers.get(name); }
};

}  // namespace vantrel::http
