#include "core/Json.h"

#include <climits>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unordered_map>
#include <utility>
#include <vector>

#include "core/Fd.h"
#include "core/Text.h"
#include "core/WriteAll.h"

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

// Builds the value of a SAX parse. The library's own builder finds each key of an object by a
// walk of the keys before it, so an object of n keys took n * n / 2 comparisons; here an object
// of more than a few keys gets an index of its keys. A repeated key keeps its first place and
// takes the last value, as the library's builder does.
class OrderedBuilder {
public:
    using Json = ordered_json;
    OrderedBuilder(Json& root, Numbers numbers) : root_(root), numbers_(numbers) {}

    bool null() { return place(nullptr); }
    bool boolean(bool v) { return place(v); }
    bool number_integer(Json::number_integer_t v) { return place(v); }
    bool number_unsigned(Json::number_unsigned_t v) { return place(v); }
    bool number_float(Json::number_float_t v, const Json::string_t& text) {
        if (numbers_ == Numbers::asWritten) {
            // The library's reader builds the number's text with the C library's decimal point
            // ("1,5" under a German locale) so that strtod reads it; the file said "1.5". A
            // number's text is digits, signs and exponent letters besides that one character.
            Json::binary_t::container_type written(text.begin(), text.end());
            for (auto& c : written) {
                const bool digit = c >= '0' && c <= '9';
                if (!digit && c != '-' && c != '+' && c != 'e' && c != 'E') c = '.';
            }
            return place(Json::binary(std::move(written), kNumberTextSubtype));
        }
        return place(v);
    }
    bool string(Json::string_t& v) { return place(std::move(v)); }
    bool binary(Json::binary_t& v) { return place(Json::binary(std::move(v))); }
    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(Json::string_t& name) {
        Frame& frame = frames_.back();
        // The object's entries as the vector they are kept in.
        auto& entries = static_cast<Json::object_t::Container&>(frame.value->get_ref<Json::object_t&>());
        std::size_t at = entries.size();
        if (frame.index.empty() && entries.size() < kIndexedFrom) {
            for (std::size_t i = 0; i < entries.size(); ++i)
                if (entries[i].first == name) at = i;
        } else {
            if (frame.index.empty())
                for (std::size_t i = 0; i < entries.size(); ++i) frame.index.emplace(entries[i].first, i);
            at = frame.index.try_emplace(name, entries.size()).first->second;
        }
        if (at == entries.size()) entries.emplace_back(std::move(name), nullptr);
        frame.slot = &entries[at].second;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        error = e.what();
        return false;
    }
    std::string error;

private:
    static constexpr std::size_t kIndexedFrom = 16;
    struct Frame {
        Json* value;
        Json* slot = nullptr;  // an object's value for the key just read
        std::unordered_map<std::string, std::size_t> index;
    };
    // The value's place: the root, the next element of an array, or the slot of the last key.
    Json* next() {
        if (frames_.empty()) return &root_;
        Frame& frame = frames_.back();
        if (frame.value->is_array()) {
            auto& array = frame.value->get_ref<Json::array_t&>();
            array.emplace_back();
            return &array.back();
        }
        return frame.slot;
    }
    template <typename T>
    bool place(T&& v) {
        *next() = Json(std::forward<T>(v));
        return true;
    }
    bool open(Json empty) {
        Json* at = next();
        *at = std::move(empty);
        frames_.push_back({at});
        return true;
    }
    bool close() {
        frames_.pop_back();
        return true;
    }
    Json& root_;
    Numbers numbers_;
    std::vector<Frame> frames_;
};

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

JsonParse parse(std::string_view raw, Numbers numbers) {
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
    ordered_json value;
    OrderedBuilder builder(value, numbers);
    try {
        if (ordered_json::sax_parse(text.begin(), text.end(), &builder)) result.value = std::move(value);
        else result.error = builder.error;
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

namespace {

bool isNumberText(const ordered_json& value) {
    return value.is_binary() && value.get_binary().has_subtype() && value.get_binary().subtype() == kNumberTextSubtype;
}

bool holdsNumberText(const ordered_json& value) {
    if (isNumberText(value)) return true;
    if (!value.is_structured()) return false;
    for (const auto& item : value) {
        if (holdsNumberText(item)) return true;
    }
    return false;
}

std::string scalarText(const ordered_json& value) {
    return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// The library's layout (the same text as its `dump` for the same indent), with each number kept
// as written put as its text. Recurses once per level: parsed values are at most kMaxDepth deep.
void writeLaidOut(std::string& out, const ordered_json& value, int indent, int level) {
    if (isNumberText(value)) {
        const auto& text = value.get_binary();
        out.append(text.begin(), text.end());
        return;
    }
    if (!value.is_structured()) {
        out += scalarText(value);
        return;
    }
    const bool object = value.is_object();
    if (value.empty()) {
        out += object ? "{}" : "[]";
        return;
    }
    out += object ? '{' : '[';
    const std::string inner = indent >= 0 ? std::string(static_cast<size_t>(indent) * (level + 1), ' ') : "";
    bool first = true;
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out += ',';
        first = false;
        if (indent >= 0) out += '\n' + inner;
        if (object) {
            out += scalarText(ordered_json(it.key()));
            out += indent >= 0 ? ": " : ":";
        }
        writeLaidOut(out, *it, indent, level + 1);
    }
    if (indent >= 0) out += '\n' + std::string(static_cast<size_t>(indent) * level, ' ');
    out += object ? '}' : ']';
}

}  // namespace

std::string dump(const ordered_json& value, int indent) {
    if (holdsNumberText(value)) {
        std::string out;
        writeLaidOut(out, value, indent, 0);
        return out;
    }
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

std::string temporaryName(const std::string& name) {
    // "." + name + ".XXXXXX" adds 8 bytes: a name near the longest a folder takes loses its end
    // in the temporary name, which is renamed to the full name anyway.
    constexpr std::size_t kAdded = 8;
    const std::size_t keep = name.size() + kAdded > NAME_MAX ? NAME_MAX - kAdded : name.size();
    return "." + name.substr(0, keep) + ".XXXXXX";
}

namespace {

// Six characters nobody can guess, for a temporary file's name.
void fillUnpredictable(std::string& name) {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr std::size_t kCount = 6;
    unsigned char random[kCount];
    if (::getrandom(random, kCount, 0) != static_cast<ssize_t>(kCount)) {
        std::random_device device;
        for (auto& byte : random) byte = static_cast<unsigned char>(device());
    }
    for (std::size_t i = 0; i < kCount; ++i) name[name.size() - kCount + i] = kLetters[random[i] % (sizeof kLetters - 1)];
}

}  // namespace

FolderWrite writeInFolder(int folder, const std::string& name, std::string_view bytes,
                          const std::filesystem::path& shown, std::string* error,
                          const std::function<bool()>& beforeReplace) {
    mode_t mode = 0644;
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 07777;

    std::string temporary = temporaryName(name);
    int fd = -1;
    for (int tries = 0; tries < 100 && fd < 0; ++tries) {
        fillUnpredictable(temporary);
        fd = ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        fail(error, "cannot create a temporary file beside " + shown.string());
        return FolderWrite::failed;
    }
    ::fchmod(fd, mode);
    if (!writeAll(fd, bytes)) {
        const int why = errno;
        ::close(fd);
        ::unlinkat(folder, temporary.c_str(), 0);
        errno = why;
        fail(error, "cannot write " + shown.string());
        return FolderWrite::failed;
    }
    const bool synced = ::fsync(fd) == 0;
    const int syncError = errno;
    const bool closed = ::close(fd) == 0;
    const int closeError = errno;
    if (!synced || !closed) {
        const int why = synced ? closeError : syncError;
        ::unlinkat(folder, temporary.c_str(), 0);
        errno = why;
        fail(error, "cannot write " + shown.string());
        return FolderWrite::failed;
    }
    if (beforeReplace && !beforeReplace()) {
        ::unlinkat(folder, temporary.c_str(), 0);
        return FolderWrite::withdrawn;
    }
    if (::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
        const int why = errno;
        ::unlinkat(folder, temporary.c_str(), 0);
        errno = why;
        fail(error, "cannot replace " + shown.string());
        return FolderWrite::failed;
    }
    return FolderWrite::written;
}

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
    const Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.open()) return fail(error, "cannot create a temporary file beside " + target.string());
    return writeInFolder(fd.get(), target.filename().string(), bytes, target, error) == FolderWrite::written;
}

bool writeJsonAtomically(const std::filesystem::path& path, const ordered_json& value,
                         std::string* error) {
    return writeFileAtomically(path, pretty(value), error);
}

}  // namespace vantrel::json
