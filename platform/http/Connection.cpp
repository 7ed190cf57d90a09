#include "platform/http/Connection.h"

#include <system_error>

#include "platform/http/FilePaths.h"
#include "platform/http/WebSocket.h"

namespace vantrel::http {
namespace fs = std::filesystem;

std::unique_ptr<Reply> Connection::httpResponseForMethod(const Request& request) {
    return defaultFileReply(request);
}

bool Connection::supportsMethod(std::string_view method, std::string_view) {
    return method == "GET" || method == "HEAD";
}

void Connection::preprocessErrorResponse(const Request&, ErrorResponse&) {}

void Connection::addDefaultHeaders(const Request&, Headers&) {}

std::shared_ptr<WebSocket> Connection::webSocketForURI(const Request&) { return nullptr; }

std::unique_ptr<Reply> Connection::defaultFileReply(const Request& request, std::string_view rawPath) {
    if (request.root.empty()) return nullptr;
    auto path = resolveUnderRoot(request.root, rawPath);
    if (!path) return nullptr;
    // `path` is a real path that has passed every check: it is opened as it is. An index file
    // may be a link of its own, so its real path is checked.
    std::error_code ec;
    if (fs::is_directory(*path, ec)) {
        for (const char* index : {"index.html", "index.htm"}) {
            fs::path candidate = *path / index;
            if (fs::is_regular_file(candidate, ec)) return FileReply::open(candidate, request.root);
        }
        return nullptr;
    }
    return FileReply::openServable(*path);
}

}  // namespace vantrel::http
