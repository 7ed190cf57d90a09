#pragma once
// The body ends of a client transfer, private to platform/http (Client.cpp sets them on its
// libcurl handle): where a response's body goes, where a request's bytes come from, and the
// response's header fields as they arrive.
#include <curl/curl.h>

#include <cstddef>
#include <filesystem>
#include <string>

#include "platform/http/Headers.h"

namespace vantrel::http {

// Where a response's body goes: `body` in memory, or the file `saveTo` (made or truncated, 0600,
// never through a link) once the status is known to be 200. Beyond `limit` bytes, or beyond
// `memoryLimit` bytes kept in memory, the transfer ends (`tooLarge`, the limit it met in
// `limitMet`); a write that fails ends it too (`failed`). Closes its file when destroyed.
struct BodySink {
    CURL* handle = nullptr;
    std::string* body = nullptr;
    const std::filesystem::path* saveTo = nullptr;
    int fd = -1;
    bool decided = false;
    bool failed = false;
    std::size_t limit = 0;     // zero: none
    std::size_t memoryLimit = 0;  // zero: none
    std::size_t received = 0;
    bool tooLarge = false;
    std::size_t limitMet = 0;

    ~BodySink();
    bool openFile();
};
// CURLOPT_WRITEFUNCTION for a `BodySink`.
size_t onBody(char* data, size_t size, size_t count, void* user);

// A request's bytes: `bytes` from `offset` on, or the open file `fd` (closed when destroyed).
struct BodySource {
    const std::string* bytes = nullptr;
    size_t offset = 0;
    int fd = -1;
    ~BodySource();
};
// CURLOPT_READFUNCTION for a `BodySource`; a read error aborts the transfer.
size_t onRead(char* buffer, size_t size, size_t count, void* user);

// CURLOPT_HEADERFUNCTION into a `Headers`: the fields of the last response (a new status line, as
// after "100 Continue", starts them afresh), values without their leading blanks.
size_t onHeader(char* data, size_t size, size_t count, void* user);

}  // namespace vantrel::http
