// Text files, gzip, recursive file lists, ".min" paths, file times, the support folder and the
// file-watching marker.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unicode/ucnv.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>
#include <zlib.h>

#include "core/Utilities.h"

#include "core/Fd.h"
#include "core/Text.h"
#include "core/WriteAll.h"
#include "core/UtilitiesDetail.h"

namespace fs = std::filesystem;

namespace vantrel {
namespace {

// Reads a whole regular file. Anything else (a folder, a FIFO, a device) is refused so that
// a reader never blocks or runs forever on a special file. A file larger than `largest` is
// refused too (`tooLarge` set): by its size before a byte is read, or, when it grew since, at
// the first byte past `largest`.
std::optional<std::string> readRegularFile(const fs::path& path,
                                           std::uintmax_t largest = std::numeric_limits<std::uintmax_t>::max(),
                                           bool* tooLarge = nullptr) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    const auto refuse = [&] {
        if (tooLarge) *tooLarge = true;
        ::close(fd);
        return std::nullopt;
    };
    if (static_cast<std::uintmax_t>(info.st_size) > largest) return refuse();
    std::string bytes;
    if (info.st_size > 0) bytes.reserve(static_cast<size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        // At most one byte past `largest`: enough to tell that the file grew past it.
        const std::uintmax_t room = largest - bytes.size();
        const size_t wanted = room < sizeof buffer ? static_cast<size_t>(room) + 1 : sizeof buffer;
        ssize_t n = ::read(fd, buffer, wanted);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (static_cast<std::uintmax_t>(n) > room) return refuse();
        bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return bytes;
}

// Converts bytes in `encoding` to UTF-8, failing on the first byte sequence that the
// encoding does not define.
std::optional<std::string> decodeStrictly(std::string_view bytes, const char* encoding) {
    if (bytes.size() > static_cast<size_t>(INT32_MAX) / 2) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open(encoding, &status),
                                                                 &ucnv_close);
    if (U_FAILURE(status)) return std::nullopt;
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                        &status);
    if (U_FAILURE(status)) return std::nullopt;
    const auto length = static_cast<int32_t>(bytes.size());
    icu::UnicodeString text;
    // Every encoding used here yields at most one UTF-16 unit per byte.
    UChar* units = text.getBuffer(length + 1);
    if (!units) return std::nullopt;
    int32_t written = ucnv_toUChars(converter.get(), units, length + 1, bytes.data(), length, &status);
    text.releaseBuffer(U_SUCCESS(status) ? written : 0);
    if (U_FAILURE(status)) return std::nullopt;
    std::string utf8;
    text.toUTF8String(utf8);
    return utf8;
}

bool startsWith(std::string_view bytes, std::string_view prefix) {
    return bytes.substr(0, prefix.size()) == prefix;
}

// The length of the well-formed UTF-8 sequence of more than one byte at `at`, 0 when there is
// none (an ASCII byte, a stray or truncated sequence, an overlong form, a surrogate, a code
// point above U+10FFFF).
size_t utf8SequenceAt(std::string_view bytes, size_t at) {
    const auto byte = [&](size_t i) { return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0u; };
    const unsigned lead = byte(at);
    const auto inRange = [&](size_t i, unsigned low, unsigned high) { return byte(i) >= low && byte(i) <= high; };
    if (lead >= 0xC2 && lead <= 0xDF) return inRange(at + 1, 0x80, 0xBF) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        const unsigned low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
        return inRange(at + 1, low, high) && inRange(at + 2, 0x80, 0xBF) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const unsigned low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
        return inRange(at + 1, low, high) && inRange(at + 2, 0x80, 0xBF) && inRange(at + 3, 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

// The bytes as UTF-8: well-formed sequences as they are, any other byte above 0x7F as the
// Latin 1 character of that value.
std::string keepingUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            out += bytes[i++];
        } else if (const size_t length = utf8SequenceAt(bytes, i)) {
            out.append(bytes.substr(i, length));
            i += length;
        } else {
            out += static_cast<char>(0xC0 | (lead >> 6));
            out += static_cast<char>(0x80 | (lead & 0x3F));
            ++i;
        }
    }
    return out;
}

// Encoding detection: a byte-order mark decides; without one the bytes must be valid UTF-8.
std::optional<std::string> detectEncoding(std::string_view bytes) {
    if (startsWith(bytes, "\xEF\xBB\xBF")) {
        auto rest = bytes.substr(3);
        if (text::isValidUtf8(rest)) return std::string(rest);
        return std::nullopt;
    }
    if (startsWith(bytes, "\xFF\xFE")) return decodeStrictly(bytes.substr(2), "UTF-16LE");
    if (startsWith(bytes, "\xFE\xFF")) return decodeStrictly(bytes.substr(2), "UTF-16BE");
    if (text::isValidUtf8(bytes)) return std::string(bytes);
    return std::nullopt;
}

bool isHidden(const fs::path& name) {
    const auto& text = name.native();
    return !text.empty() && text.front() == '.';
}

// Lists a folder's entries and closes it again before the caller descends, so a deep tree
// never holds more than one folder open.
std::vector<fs::directory_entry> entriesOf(const fs::path& folder) {
    std::vector<fs::directory_entry> entries;
    std::error_code ec;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) entries.push_back(*it);
    return entries;
}

std::string replaceLast(const std::string& name, std::string_view what, std::string_view with) {
    auto at = name.rfind(what);
    if (at == std::string::npos) return name;
    std::string result = name;
    result.replace(at, what.size(), with);
    return result;
}

constexpr const char* kFileWatchingMarker = ".filewatching";

}  // namespace

std::string Utilities::stringWithContentsOfFile(const fs::path& path) {
    auto bytes = readRegularFile(path);
    if (!bytes) return {};
    return stringWithBytes(*bytes);
}

std::optional<std::string> Utilities::stringWithContentsOfFile(const fs::path& path, std::uintmax_t largest) {
    bool tooLarge = false;
    auto bytes = readRegularFile(path, largest, &tooLarge);
    if (tooLarge) return std::nullopt;
    if (!bytes) return std::string();
    return stringWithBytes(*bytes);
}

std::string Utilities::stringWithBytes(std::string_view bytes) {
    if (auto text = detectEncoding(bytes)) return *text;
    // Not UTF-8 as a whole (the detection above already tried it, a UTF-8 byte-order mark aside):
    // every well-formed UTF-8 sequence stays as it is, and every other byte is read as ISO Latin 1.
    // A file in an 8-bit encoding with no UTF-8 sequence in it is so read wholly as Latin 1.
    if (startsWith(bytes, "\xEF\xBB\xBF")) bytes.remove_prefix(3);
    return keepingUtf8(bytes);
}

std::optional<std::string> Utilities::gZip(const fs::path& file) {
    auto bytes = readRegularFile(file);
    if (!bytes) return std::nullopt;
    z_stream stream{};
    // 15 window bits plus 16 asks zlib for the gzip wrapper.
    if (deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return std::nullopt;
    }
    std::string out(deflateBound(&stream, static_cast<uLong>(bytes->size())) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(bytes->data());
    stream.avail_in = static_cast<uInt>(bytes->size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    int status = deflate(&stream, Z_FINISH);
    size_t produced = stream.total_out;
    deflateEnd(&stream);
    if (status != Z_STREAM_END) return std::nullopt;
    out.resize(produced);
    return out;
}

void Utilities::walkVisible(const fs::path& folder,
                            const std::function<void(const fs::path& path, bool isFolder)>& visit) {
    for (const auto& entry : entriesOf(folder)) {
        const fs::path& path = entry.path();
        if (isHidden(path.filename())) continue;
        std::error_code ec;
        if (entry.is_symlink(ec)) {
            // A linked folder is neither entered nor listed; a linked file counts as a file.
            if (fs::is_regular_file(path, ec)) visit(path, false);
        } else if (entry.is_directory(ec)) {
            visit(path, true);
            walkVisible(path, visit);
        } else if (entry.is_regular_file(ec)) {
            visit(path, false);
        }
    }
}

std::vector<std::string> Utilities::getAllFiles(const fs::path& folder,
                                                const std::vector<std::string>& extensions) {
    std::vector<std::string> found;
    std::error_code ec;
    fs::path root = fs::absolute(folder, ec);
    if (ec) return found;
    walkVisible(root, [&](const fs::path& path, bool isFolder) {
        if (isFolder) return;
        std::string extension = path.extension().string();
        if (!extension.empty()) extension.erase(0, 1);
        extension = utilities_detail::lowercased(extension);
        for (const auto& wanted : extensions) {
            if (extension == wanted) found.push_back(path.string());
        }
    });
    return found;
}

std::string Utilities::getMinPath(const std::string& path) {
    fs::path asPath(path);
    std::string extension = asPath.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    extension = utilities_detail::lowercased(extension);
    std::string_view what, with;
    if (extension == "css") {
        what = ".css";
        with = ".min.css";
    } else if (extension == "js") {
        what = ".js";
        with = ".min.js";
    } else {
        return path;
    }
    auto slash = path.rfind('/');
    size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(0, nameStart) + replaceLast(path.substr(nameStart), what, with);
}

std::optional<std::string> Utilities::minPathDistinctFromSource(const std::string& path) {
    std::string minPath = getMinPath(path);
    if (minPath == path) return std::nullopt;
    // The names differ, but a link may still make the copy the source itself.
    std::error_code ec;
    if (fs::equivalent(minPath, path, ec) && !ec) return std::nullopt;
    return minPath;
}

void Utilities::updateAllFileTimes(const fs::path& folder) {
    const struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
    for (const auto& file : getAllFiles(folder, {"haml", "md", "liquid"})) {
        ::utimensat(AT_FDCWD, file.c_str(), times, 0);
    }
}

bool Utilities::saveFileWatching(const fs::path& folder) {
    const auto opened = openedFolder(folder);
    return opened && saveFileWatching(*opened);
}

bool Utilities::deleteFileWatching(const fs::path& folder) {
    const auto opened = openedFolder(folder);
    return opened && deleteFileWatching(*opened);
}

namespace {

// The opened folder itself, as a descriptor; none when its path names another folder now, or none.
Fd openSameFolder(const Utilities::OpenedFolder& folder) {
    Fd fd(::open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (!fd.open() || ::fstat(fd.get(), &st) != 0 || static_cast<std::uint64_t>(st.st_dev) != folder.device ||
        static_cast<std::uint64_t>(st.st_ino) != folder.inode)
        return Fd();
    return fd;
}

}  // namespace

std::optional<Utilities::OpenedFolder> Utilities::openedFolder(const fs::path& path) {
    if (path.empty()) return std::nullopt;
    auto held = std::make_shared<const Fd>(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (!held->open() || ::fstat(held->get(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return OpenedFolder{path, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                        std::move(held)};
}

bool Utilities::stillOpen(const OpenedFolder& folder) {
    struct stat st {};
    if (folder.path.empty() || ::stat(folder.path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    return static_cast<std::uint64_t>(st.st_dev) == folder.device && static_cast<std::uint64_t>(st.st_ino) == folder.inode;
}

bool Utilities::saveFileWatching(const OpenedFolder& folder) {
    const Fd dir = openSameFolder(folder);
    if (!dir.open()) return false;
    static constexpr std::string_view kText = "Vantrel filewatching";
    const int fd = ::openat(dir.get(), kFileWatchingMarker, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool written = writeAll(fd, kText);
    return ::close(fd) == 0 && written;
}

bool Utilities::deleteFileWatching(const OpenedFolder& folder) {
    const Fd dir = openSameFolder(folder);
    return dir.open() && ::unlinkat(dir.get(), kFileWatchingMarker, 0) == 0;
}

}  // namespace vantrel
