#pragma once
// Reply objects: what a connection handler answers a request with. The server asks a reply
// for its status, its length and its headers, sets the offset once (the start of a byte
// range, else 0) and then reads the body in chunks until it has sent `contentLength()` bytes
// (or the range's length); it never relies on `isDone()`. A read that gives nothing before
// the promised length ends the connection. A reply whose whole body already lies in memory
// says so (`bodyInMemory`): the server then sends from those bytes directly and never reads
// it in chunks. Only replies that accept ranges are cut by a "Range" header; every other reply
// goes out whole with 200.
//
// Kinds: data (bytes in memory), file (streamed from an open file), redirect (302 with
// "Location", empty body); "none" is a null pointer, which the server answers with 404.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http/Headers.h"

namespace vantrel::http {

class Reply {
public:
    virtual ~Reply() = default;

    virtual int status() const { return 200; }
    // Extra headers, copied over the server's own as the last step of sending.
    virtual const Headers& httpHeaders() const { return headers_; }
    virtual uint64_t contentLength() const = 0;
    virtual uint64_t offset() const = 0;
    virtual void setOffset(uint64_t offset) = 0;
    // Up to `length` bytes from the offset (more is cut by the server); advances the offset.
    virtual std::string readDataOfLength(size_t length) = 0;
    virtual bool isDone() const = 0;
    // Called when the reply cannot be sent to its end (client gone, server stopped).
    virtual void abort() {}
    virtual bool acceptsRanges() const { return false; }
    // The whole body (`contentLength()` bytes), when it lies in memory and stays unchanged and
    // in place for the reply's lifetime; nothing for a body that has to be read.
    virtual std::optional<std::string_view> bodyInMemory() const { return std::nullopt; }

    // Sets one extra header; a later value for a name replaces the earlier one, no value
    // removes it.
    void addHeader(std::string_view name, std::optional<std::string_view> value);

protected:
    Headers headers_;
};

// Bytes made in memory, sent whole with the given status.
class DataReply : public Reply {
public:
    explicit DataReply(std::string data, int status = 200) : data_(std::move(data)), status_(status) {}
    int status() const override { return status_; }
    uint64_t contentLength() const override { return data_.size(); }
    uint64_t offset() const override { return offset_; }
    void setOffset(uint64_t offset) override { offset_ = offset; }
    std::string readDataOfLength(size_t length) override;
    bool isDone() const override { return offset_ >= data_.size(); }
    std::optional<std::string_view> bodyInMemory() const override { return data_; }

private:
    std::string data_;
    int status_;
    uint64_t offset_ = 0;
};

// A regular file, opened when the reply is made (so a file gone before that gives no reply)
// and streamed in chunks; accepts single byte ranges.
class FileReply : public Reply {
public:
    // Nothing when the path is not a regular file that can be opened for reading.
    static std::unique_ptr<FileReply> open(const std::filesystem::path& path);
    // The same for a file of a document root: nothing also when the file's real path is not
    // servable under `root` (see FilePaths.h). The real path is what is opened, and the open
    // file is checked again, so a link swapped in meanwhile cannot lead out of the root.
    static std::unique_ptr<FileReply> open(const std::filesystem::path& path, const std::filesystem::path& root);
    ~FileReply() override;
    FileReply(const FileReply&) = delete;
    FileReply& operator=(const FileReply&) = delete;

    uint64_t contentLength() const override { return length_; }
    uint64_t offset() const override { return offset_; }
    void setOffset(uint64_t offset) override { offset_ = offset; }
    std::string readDataOfLength(size_t length) override;
    bool isDone() const override { return offset_ >= length_; }
    bool acceptsRanges() const override { return true; }
    const std::filesystem::path& path() const { return path_; }
    // The open file, for the server to send from directly; the reply owns and closes it.
    int descriptor() const { return fd_; }

private:
    friend class Connection;
    // The same for a path that `servableRealPath` has just given (the checks above without
    // resolving the path a second time).
    static std::unique_ptr<FileReply> openServable(const std::filesystem::path& realPath);
    FileReply(int fd, uint64_t length, std::filesystem::path path)
        : fd_(fd), length_(length), path_(std::move(path)) {}
    int fd_;
    uint64_t length_;
    uint64_t offset_ = 0;
    std::filesystem::path path_;
};

// 302 with "Location" and an empty body. A leading run of "/" and "\" in the location is cut
// to one "/", so the target can never become a scheme-relative address on another host.
class RedirectReply : public Reply {
public:
    explicit RedirectReply(std::string_view location);
    int status() const override { return 302; }
    uint64_t contentLength() const override { return 0; }
    uint64_t offset() const override { return 0; }
    void setOffset(uint64_t) override {}
    std::string readDataOfLength(size_t) override { return {}; }
    bool isDone() const override { return true; }
};

// One byte range of a "Range" header, resolved against a length.
struct ByteRange {
    enum class Kind { Whole, Partial, Unsatisfiable };
    Kind kind = Kind::Whole;
    uint64_t first = 0;  // Partial: the first and last byte, inclusive
    uint64_t last = 0;
};
// "bytes=a-b", "bytes=a-" or "bytes=-n" gives Partial (the end clamped to the length) or
// Unsatisfiable (a start at or past the end, a zero suffix, any range of an empty body);
// several ranges, another unit or anything malformed gives Whole.
ByteRange parseByteRange(std::string_view header, uint64_t length);

}  // namespace vantrel::http
