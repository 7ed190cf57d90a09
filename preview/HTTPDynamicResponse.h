#pragma once
// The reply for every body that is a text made in memory: pages with the live-refresh tags,
// rendered templates, error pages and JSON answers. The body goes out whole, UTF-8 encoded,
// with status 200 and no Content-Type of its own unless one is added (the server's default
// then applies); a "Range" header never cuts it. The body is one immutable buffer, which
// replies may share (a cached page): the server sends it from there (`bodyInMemory`), so it
// is never copied on its way out.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http/Reply.h"

namespace vantrel {

class HTTPDynamicResponse : public http::Reply {
public:
    explicit HTTPDynamicResponse(std::string content);
    // A body shared with others; never null.
    explicit HTTPDynamicResponse(std::shared_ptr<const std::string> content);

    // Later values replace earlier ones for the same name; no value removes the header.
    void addHeader(std::string_view name, std::optional<std::string_view> value) {
        Reply::addHeader(name, value);
    }
    const http::Headers& httpHeaders() const override { return headers_; }
    // The body's UTF-8 length, worked out on every call.
    uint64_t contentLength() const override { return theContent_->size(); }
    // The whole body, whatever length is asked for (a copy; the server does not read it so).
    std::string readDataOfLength(size_t length) override;
    uint64_t offset() const override { return fileOffset_; }
    void setOffset(uint64_t offset) override { fileOffset_ = offset; }
    // True when the offset equals the (zero) file length, so true while the offset is 0.
    bool isDone() const override { return fileOffset_ == fileLength_; }
    // Marks the reply aborted (the server tells the connection itself).
    void abort() override { aborted_ = true; }
    std::optional<std::string_view> bodyInMemory() const override { return *theContent_; }

    bool aborted() const { return aborted_; }
    const std::string& content() const { return *theContent_; }

private:
    std::shared_ptr<const std::string> theContent_;  // UTF-8
    uint64_t fileOffset_ = 0;
    bool aborted_ = false;
    uint64_t fileLength_ = 0;
};

}  // namespace vantrel
