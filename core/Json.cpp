#include "core/Json.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Text.h"

namespace vantrel::json {

namespace {
// The offset of the first "[" or "{" outside strings that opens level `kMaxDepth` + 1, or npos.
// A loop with a counter: the text is still unchecked here, so nothing may recurse on it. In a
// text that is not JSON the count may be off; such a text is refused either way.
size_t offsetBeyondMaxDepth(std::string_view text) {
    size_t depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxDepth) return i;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return std::string_view::npos;
}

// "line L, column C" of a byte offset, both counted from 1 (columns in bytes).
std::string lineAndColumn(std::string_view text, size_t offset) {
    size_t line = 1;
    size_t lineStart = 0;
    for (size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            lineStart = i + 1;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(offset - lineStart + 1);
}
}  // namespace

std::string replacingInvalidUtf8(std::string_view text) { return text::replacingInvalidUtf8(text); }

JsonParse parse(std::string_view raw) {
    JsonParse result;
    std::string cleaned;
    std::string_view text = raw;
    for (unsigned char c : raw) {
        if (c >= 0x80) {
            cleaned = replacingInvalidUtf8(raw);
            text = cleaned;
            break;
        }
    }
    if (size_t beyond = offsetBeyondMaxDepth(text); beyond != std::string_view::npos) {
        result.error = "nesting too deep at " + lineAndColumn(text, beyond) + ": more than " +
                       std::to_string(kMaxDepth) + " levels of arrays and objects";
        return result;
    }
    try {
        result.value = ordered_json::parse(text.begin(), text.end());
    } catch (const ordered_json::exception& e) {
        result.error = e.what();
    }
    return result;
}

std::string errorWithoutExcerpt(std::string_view error) {
    std::string text(error);
    if (text.rfind("[json.exception.", 0) == 0) {
        size_t close = text.find("] ");
        if (close != std::string::npos) text.erase(0, close + 2);
    }
    // The reader's own words come first, so the first marker is its own and not a quoted one.
    size_t from = text.find("; last read: '");
    if (from != std::string::npos) text.erase(from);
    return text;
}

JsonParse parseFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        JsonParse result;
        result.error = "cannot read " + path.string() + ": " + std::strerror(errno);
        return result;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return parse(bytes.str());
}

std::string dump(const ordered_json& value, int indent) {
    return value.dump(indent, ' ', false, ordered_json::error_handler_t::replace);
}

std::optional<std::string> stringAt(const ordered_json& object, std::string_view key) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(std::string(key));
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

namespace {
bool fail(std::string* error, const std::string& what) {
    if (error) *error = what + ": " + std::strerror(errno);
    return false;
}
}  // namespace

bool writeFileAtomically(const std::filesystem::path& requested, std::string_view bytes,
                         std::string* error) {
    std::error_code ec;
    std::filesystem::path target = requested;
    // Write through a symlink: replace its destination, keep the link.
    if (std::filesystem::is_symlink(requested, ec)) {
        auto resolved = std::filesystem::weakly_canonical(requested, ec);
        if (!ec) target = resolved;
    }
    auto folder = target.parent_path();
    if (folder.empty()) folder = ".";
    std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    std::string name = pattern;
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return fail(error, "cannot create a temporary file beside " + target.string());

    mode_t mode = 0644;
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;
    ::fchmod(fd, mode);

    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            ::unlink(name.c_str());
            return fail(error, "cannot write " + target.string());
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        ::unlink(name.c_str());
        return fail(error, "cannot write " + target.string());
    }
    if (::rename(name.c_str(), target.c_str()) != 0) {
        ::unlink(name.c_str());
        return fail(error, "cannot replace " + target.string());
    }
    return true;
}

bool writeJsonAtomically(const std::filesystem::path& path, const ordered_json& value,
                         std::string* error) {
    return writeFileAtomically(path, pretty(value), error);
}

}  // namespace vantrel::json
