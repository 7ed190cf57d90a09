/*
 * Callbacks that libcurl calls during a transfer, each reaching its state through the user pointer
 * set next to it: `onBody` sends the answer's bytes to memory or to a 0600 file, `onRead` feeds a
 * PUT's bytes from a string or an open file, and `onHeader` collects the fields of the last
 * response. The memory or file choice is made once, at the first body piece, from the status. Both
 * the request's own limit and the in-memory limit are checked on the announced length and on the
 * running count.
 */
#include "platform/http/ClientBodies.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace vantrel::http {

BodySink::~BodySink() {
    if (fd >= 0) ::close(fd);
}

bool BodySink::openFile() {
    fd = ::open(saveTo->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    return fd >= 0;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<BodySink*>(user);
    const size_t n = size * count;
    sink->received += n;
    // Counted before anything else, so with a limit of 100 a body arriving as 60 and then 60 bytes
    // fails on the second piece at 120; returning less than `n` makes libcurl end the transfer
    // with a write error.
    if (sink->limit && sink->received > sink->limit) {
        sink->tooLarge = true;
        sink->limitMet = sink->limit;
        return 0;
    }
    // The first body piece comes after the final response's headers, so the status read here is
    // the one whose body this is.
    if (!sink->decided) {
        sink->decided = true;
        long status = 0;
        curl_easy_getinfo(sink->handle, CURLINFO_RESPONSE_CODE, &status);
        // With `saveTo` but a status other than 200, no file is opened and the body stays in
        // memory like any other answer.
        if (sink->saveTo && status == 200 && !sink->openFile()) {
            sink->failed = true;
            return 0;
        }
        // A length announced beyond a limit is refused before a byte of the body is kept. One
        // within them is taken at once for a body kept in memory: grown a piece at a time, it would
        // pass through copies of up to twice its size.
        curl_off_t announced = -1;
        if (curl_easy_getinfo(sink->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
            announced > 0) {
            const auto length = static_cast<std::size_t>(announced);
            // A saved body is held only to the request's own limit; a zero in the list below means
            // no limit and is skipped.
            const std::size_t inMemory = sink->fd < 0 ? sink->memoryLimit : 0;
            for (std::size_t limit : {sink->limit, inMemory}) {
                if (limit && length > limit) {
                    sink->tooLarge = true;
                    sink->limitMet = limit;
                    return 0;
                }
            }
            if (sink->fd < 0) sink->body->reserve(length);
        }
    }
    if (sink->fd < 0) {
        if (sink->memoryLimit && sink->received > sink->memoryLimit) {
            sink->tooLarge = true;
            sink->limitMet = sink->memoryLimit;
            return 0;
        }
        sink->body->append(data, n);
        return n;
    }
    // `write` may take fewer bytes than asked, so this loops until the whole piece is on disk;
    // EINTR retries.
    for (size_t written = 0; written < n;) {
        ssize_t w = ::write(sink->fd, data + written, n - written);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            sink->failed = true;
            return 0;
        }
        written += static_cast<size_t>(w);
    }
    return n;
}

BodySource::~BodySource() {
    if (fd >= 0) ::close(fd);
}

size_t onRead(char* buffer, size_t size, size_t count, void* user) {
    auto* source = static_cast<BodySource*>(user);
    const size_t room = size * count;
    if (source->fd >= 0) {
        for (;;) {
            ssize_t r = ::read(source->fd, buffer, room);
            if (r < 0 && errno == EINTR) continue;
            // A read of zero at the file's end tells libcurl the upload is complete.
            return r < 0 ? CURL_READFUNC_ABORT : static_cast<size_t>(r);
        }
    }
    // `offset` never passes the size, so once everything is sent `n` is zero, which ends the
    // upload.
    const size_t n = std::min(room, source->bytes->size() - source->offset);
    std::memcpy(buffer, source->bytes->data() + source->offset, n);
    source->offset += n;
    return n;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* headers = static_cast<Headers*>(user);
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    // Each status line starts a new response, so only the last response's fields are kept.
    if (line.starts_with("HTTP/")) {
        *headers = Headers{};  // a new response (after 100 Continue or a proxy's answer)
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        auto value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        headers->add(line.substr(0, colon), value);
    }
    // Returning anything but the full size would abort the transfer, so lines without a colon (the
    // blank end line) are still accepted.
    return size * count;
}

}  // namespace vantrel::http
