/*
 * Implements the reply kinds and Range parsing: in-memory data handed out as substrings, files
 * held open and read by position, redirects with a cleaned-up Location, and a parser for a single
 * range. Both file-opening paths refuse anything that is not a regular file and close the
 * descriptor when they refuse. The root-checked path also opens without following a final link and
 * compares the descriptor's location with the checked path. Offsets are plain counters that
 * readDataOfLength advances by the bytes it actually returns.
 */
#include "platform/http/Reply.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Ascii.h"
#include "core/Text.h"
#include "platform/http/FilePaths.h"

namespace vantrel::http {

void Reply::addHeader(std::string_view name, std::optional<std::string_view> value) {
    if (value) {
        headers_.set(name, *value);
    } else {
        headers_.remove(name);
    }
}

std::string DataReply::readDataOfLength(size_t length) {
    // An offset at or past the end, as a range can set it, gives an empty chunk; without the
    // check, substr would throw for an offset past the size.
    if (offset_ >= data_.size()) return {};
    std::string chunk = data_.substr(static_cast<size_t>(offset_), length);
    offset_ += chunk.size();
    return chunk;
}

std::unique_ptr<FileReply> FileReply::open(const std::filesystem::path& path) {
    // O_NONBLOCK keeps the open from blocking on a FIFO or device, which the S_ISREG check then
    // refuses.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    // The size is fixed at open time; a file that shrinks later makes readDataOfLength return
    // short.
    return std::unique_ptr<FileReply>(new FileReply(fd, static_cast<uint64_t>(st.st_size), path));
}

std::unique_ptr<FileReply> FileReply::open(const std::filesystem::path& path, const std::filesystem::path& root) {
    // servableRealPath resolves links and checks the result against the root; openServable then
    // checks the opened descriptor itself.
    auto real = servableRealPath(root, path);
    if (!real) return nullptr;
    return openServable(*real);
}

std::unique_ptr<FileReply> FileReply::openServable(const std::filesystem::path& real) {
    // The real path has no link left in it; the last component must not become one.
    int fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    // Where the open file really is, when the system tells (a folder above it may have been
    // swapped for a link after the check).
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    char opened[4096];
    // readlink does not add a terminating NUL and truncates silently, so a result filling the
    // whole buffer is refused like a mismatch.
    const ssize_t n = ::readlink(link.c_str(), opened, sizeof opened);
    if (n >= 0 && (static_cast<size_t>(n) >= sizeof opened || std::string_view(opened, static_cast<size_t>(n)) != real.native())) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<FileReply>(new FileReply(fd, static_cast<uint64_t>(st.st_size), real));
}

FileReply::~FileReply() { ::close(fd_); }

std::string FileReply::readDataOfLength(size_t length) {
    // The read is clamped to what remains: offset 90 of a 100-byte file, asked for 64, reads 10
    // bytes.
    if (offset_ >= length_) return {};
    uint64_t wanted = std::min<uint64_t>(length, length_ - offset_);
    std::string chunk(static_cast<size_t>(wanted), '\0');
    size_t got = 0;
    while (got < chunk.size()) {
        // pread reads at an absolute position, so the descriptor's own file offset never moves and
        // each call stands on its own.
        ssize_t n = ::pread(fd_, chunk.data() + got, chunk.size() - got, static_cast<off_t>(offset_ + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // shrunk or unreadable: the server ends the connection
        got += static_cast<size_t>(n);
    }
    chunk.resize(got);
    // The offset advances only by the bytes read, so after a short chunk the next call starts
    // where reading failed.
    offset_ += got;
    return chunk;
}

RedirectReply::RedirectReply(std::string_view location) {
    // For "//host/x" cut is 2 and the value becomes "/host/x"; a location that does not start with
    // a slash is kept as given.
    size_t cut = 0;
    while (cut < location.size() && (location[cut] == '/' || location[cut] == '\\')) ++cut;
    std::string value = cut > 0 ? "/" + std::string(location.substr(cut)) : std::string(location);
    headers_.set("Location", value);
}

namespace {
std::optional<uint64_t> number(std::string_view s) {
    // 19 digits always fit in uint64_t; from_chars rejects a sign, and the end check rejects
    // trailing text such as "12a".
    if (s.empty() || s.size() > 19) return std::nullopt;
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}
}  // namespace

ByteRange parseByteRange(std::string_view header, uint64_t length) {
    ByteRange whole;
    header = text::trim(header, " \t");
    constexpr std::string_view unit = "bytes=";
    if (header.size() < unit.size()) return whole;
    for (size_t i = 0; i < unit.size(); ++i) {
        // The unit is compared ignoring case, so "Bytes=" is accepted.
        if (ascii::toLower(header[i]) != unit[i]) return whole;
    }
    std::string_view spec = text::trim(header.substr(unit.size()), " \t");
    // A list of ranges is not served as parts; the whole body goes out instead.
    if (spec.find(',') != std::string_view::npos) return whole;
    auto dash = spec.find('-');
    if (dash == std::string_view::npos) return whole;
    auto firstText = text::trim(spec.substr(0, dash), " \t");
    auto lastText = text::trim(spec.substr(dash + 1), " \t");
    ByteRange r;
    if (firstText.empty()) {
        auto suffix = number(lastText);
        if (!suffix) return whole;
        if (*suffix == 0 || length == 0) return {ByteRange::Kind::Unsatisfiable};
        r.kind = ByteRange::Kind::Partial;
        // A suffix longer than the body takes all of it: "bytes=-500" of 100 bytes gives 0-99,
        // "bytes=-20" gives 80-99.
        r.first = *suffix >= length ? 0 : length - *suffix;
        r.last = length - 1;
        return r;
    }
    auto first = number(firstText);
    if (!first) return whole;
    std::optional<uint64_t> last;
    if (!lastText.empty()) {
        last = number(lastText);
        // A reversed range such as "bytes=50-10" counts as malformed and gives Whole, not
        // Unsatisfiable.
        if (!last || *last < *first) return whole;
    }
    if (*first >= length) return {ByteRange::Kind::Unsatisfiable};
    r.kind = ByteRange::Kind::Partial;
    r.first = *first;
    // An end past the body is clamped: "bytes=90-200" of 100 bytes gives 90-99.
    r.last = last ? std::min(*last, length - 1) : length - 1;
    return r;
}

}  // namespace vantrel::http
