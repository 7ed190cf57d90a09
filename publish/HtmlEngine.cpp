#include "publish/HtmlEngine.h"

#include <fcntl.h>
#include <sys/file.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <future>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>

#include "core/Ascii.h"
#include "core/DraventopParser.h"
#include "core/Fd.h"
#include "core/Log.h"
#include "core/Text.h"
#include "core/Utilities.h"
#include "core/UtilitiesDetail.h"
#include "core/WriteAll.h"
#include "platform/AppFolders.h"
#include "platform/ProjectBounds.h"
#include "platform/http/Client.h"
#include "publish/ExportFolder.h"
#include "publish/LinkText.h"
#include "publish/ProjectQueue.h"
#include "publish/UtilitiesLinks.h"

namespace fs = std::filesystem;

namespace vantrel {

namespace {

using utilities_detail::lowercased;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The staging folder of one export: private, fresh, and removed with everything in it.
class Staging {
public:
    Staging() {
        auto temporary = AppFolders::temporary();
        if (!temporary) return;
        std::string pattern = (*temporary / "export-XXXXXX").string();
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~Staging() {
        if (path_.empty()) return;
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

bool isUrlCharacter(unsigned char c) {
    if (ascii::isAlnum(static_cast<char>(c))) return true;
    return std::string_view("-._~:/?#[]@!$&'()*+,;=").find(static_cast<char>(c)) != std::string_view::npos;
}

std::vector<std::string> pageLinks(const std::string& body) {
    static std::once_flag initialised;
    std::call_once(initialised, [] { xmlInitParser(); });
    std::vector<std::string> out;
    if (body.size() > static_cast<size_t>(INT32_MAX)) return out;
    const char* encoding = text::isValidUtf8(body) ? "UTF-8" : nullptr;
    htmlDocPtr doc = htmlReadMemory(body.data(), static_cast<int>(body.size()), nullptr, encoding,
                                    HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    if (!doc) return out;
    if (xmlXPathContextPtr context = xmlXPathNewContext(doc)) {
        if (xmlXPathObjectPtr found = xmlXPathEvalExpression(BAD_CAST "//a[@href]", context)) {
            if (found->nodesetval) {
                for (int i = 0; i < found->nodesetval->nodeNr; ++i) {
                    xmlChar* href = xmlGetProp(found->nodesetval->nodeTab[i], BAD_CAST "href");
                    if (!href) continue;
                    out.emplace_back(reinterpret_cast<const char*>(href));
                    xmlFree(href);
                }
            }
            xmlXPathFreeObject(found);
        }
        xmlXPathFreeContext(context);
    }
    xmlFreeDoc(doc);
    return out;
}

// Writes a file of the staging folder. Nobody else reads that folder while the export fills it,
// and it is removed afterwards, so the file is written in place, with no temporary copy and no
// flush to disk. A new file gets mode 0644 whatever the umask, one already there keeps its mode;
// a file that cannot be written whole is removed, and the error is returned: the export then
// fails, so no partial file reaches the output.
std::optional<std::string> writeText(const fs::path& file, std::string_view text) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec) return ec.message();
    struct stat existing {};
    const mode_t mode = ::stat(file.c_str(), &existing) == 0 ? existing.st_mode & 07777 : 0644;
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) return std::string(std::strerror(errno));
    ::fchmod(fd, mode);
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            ::unlink(file.c_str());
            return std::string(std::strerror(error));
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (::close(fd) == 0) return std::nullopt;
    const int error = errno;
    ::unlink(file.c_str());
    return std::string(std::strerror(error));
}

// Copies the file `from` to a new file `to` with its permission bits, by reads and writes: the
// system's copy shortcuts report a full disk as an input/output error. Nothing when it is
// copied whole; a part written is removed. `exists` is set when `to` was there already.
std::optional<std::string> copyBytes(const fs::path& from, const fs::path& to, bool* exists = nullptr) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (in < 0) return std::string(std::strerror(errno));
    struct stat st {};
    if (::fstat(in, &st) != 0) {
        const int error = errno;
        ::close(in);
        return std::string(std::strerror(error));
    }
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, st.st_mode & 07777);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        if (error == EEXIST && exists) *exists = true;
        return std::string(std::strerror(error));
    }
    ::fchmod(out, st.st_mode & 07777);
    std::vector<char> buffer(1 << 16);
    int error = 0;
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        if (n <= 0) break;
        for (ssize_t at = 0; at < n && !error;) {
            const ssize_t w = ::write(out, buffer.data() + at, static_cast<size_t>(n - at));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) error = errno;
            else at += w;
        }
        if (error) break;
    }
    ::close(in);
    if (::close(out) != 0 && !error) error = errno;
    if (!error) return std::nullopt;
    ::unlink(to.c_str());
    return std::string(std::strerror(error));
}

// Copies a file without replacing one that is there (a page stored under the same name wins);
// folders made as needed. The error when it could not be copied.
std::optional<std::string> copyWithoutReplacing(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::create_directories(to.parent_path(), ec);
    std::optional<std::string> error;
    if (ec) error = ec.message();
    bool exists = false;
    if (!error) error = copyBytes(from, to, &exists);
    if (!error || exists) return std::nullopt;
    logLine("export: cannot copy " + from.string() + ": " + *error);
    return error;
}

// One export at a time into one output folder, whichever project or program runs it: an
// exclusive lock (flock) on the folder that holds the output, taken before anything beside the
// output is touched and held until the export's hidden folders are gone. A second export into
// the same folder fails at once with the reason; it never removes the first one's work.
class ExportLock {
public:
    // Why the export into `output` may not go on; nothing once the lock is held (until the lock
    // goes: closing the folder releases it).
    std::optional<std::string> take(const fs::path& output) {
        folder_.reset(::open(output.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!folder_.open()) return "cannot create " + output.string() + ": " + std::strerror(errno);
        for (;;) {
            if (::flock(folder_.get(), LOCK_EX | LOCK_NB) == 0) return std::nullopt;
            if (errno == EINTR) continue;
            if (errno == EWOULDBLOCK) return "another export is writing into " + output.string();
            return "cannot lock " + output.parent_path().string() + ": " + std::strerror(errno);
        }
    }

private:
    Fd folder_;
};

// The new export, made beside the output folder under a hidden name of its own, and moved into
// the output's place only once it is whole; removed with what it holds when it never got there
// (a failure, a stop). The earlier export stays as it was until the move, which replaces it in
// one step. Every hidden folder of ours carries a marker file that names it, written before
// anything else goes in and removed last; an earlier export that steps aside gets one too. An
// earlier run killed mid-way may have left such a folder: `clearLeftovers` removes those that
// carry our marker, and leaves every other folder (the user's own, whatever its name) alone.
// Both run only under the output's `ExportLock`.
class NextExport {
public:
    static constexpr std::string_view kNewPrefix = ".converted-html.new-";
    static constexpr std::string_view kOldPrefix = ".converted-html.old-";
    static constexpr const char* kMarker = ".vantrel-export";

    explicit NextExport(fs::path output) : output_(std::move(output)) {}
    ~NextExport() { removeOwnFolder(path_); }
    NextExport(const NextExport&) = delete;
    NextExport& operator=(const NextExport&) = delete;

    // True when `folder` (not a link) holds our marker, a plain file that names it.
    static bool isOurs(const fs::path& folder) {
        const Fd fd(::open((folder / kMarker).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
        if (!fd.open()) return false;
        struct stat st {};
        char text[256];
        ssize_t n = -1;
        if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode)) n = ::read(fd.get(), text, sizeof text);
        return n > 0 && std::string_view(text, static_cast<size_t>(n)) == folder.filename().string();
    }

    // Our own folders with the hidden names beside the output (never links: those are left alone).
    void clearLeftovers() const {
        std::error_code ec;
        for (fs::directory_iterator it(output_.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (!name.starts_with(kNewPrefix) && !name.starts_with(kOldPrefix)) continue;
            std::error_code typeError;
            if (it->is_symlink(typeError) || !it->is_directory(typeError)) continue;
            if (!isOurs(it->path())) {
                logLine("export: leaving " + it->path().string() + " alone: no export of this program made it");
                continue;
            }
            logLine("export: removing " + it->path().string() + ", left by an export that did not finish");
            removeOwnFolder(it->path());
        }
    }
    // Makes the folder with its marker; the error when it cannot.
    std::optional<std::string> make() {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const fs::path candidate = output_.parent_path() / (std::string(kNewPrefix) + randomSuffix());
            if (::mkdir(candidate.c_str(), 0777) == 0) {
                if (auto error = mark(candidate, candidate.filename().string())) {
                    std::error_code ec;
                    fs::remove_all(candidate, ec);
                    return error;
                }
                path_ = candidate;
                return std::nullopt;
            }
            if (errno != EEXIST) return std::string(std::strerror(errno));
        }
        return std::string("no free name");
    }
    const fs::path& path() const { return path_; }
    // Puts the folder in the output's place (the earlier export, or a link there, goes); the
    // error when it cannot, and then everything stays as it was.
    std::optional<std::string> takePlace() {
        std::error_code ec;
        const auto status = fs::symlink_status(output_, ec);
        const bool earlier = fs::exists(status);
        if (!earlier) {
            if (::rename(path_.c_str(), output_.c_str()) != 0) return std::string(std::strerror(errno));
            path_.clear();
            return unmark(output_);
        }
        // The earlier export is marked with the name it is about to take, so that a run killed
        // before it is removed leaves a folder the next export knows as its own.
        const bool earlierFolder = fs::is_directory(status) && !mark(output_, path_.filename().string());
        // Swapped in one step: the earlier export then sits under the new folder's name.
        if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, output_.c_str(), RENAME_EXCHANGE) == 0) return unmark(output_);
        if (errno != EINVAL && errno != ENOSYS) {
            const std::string error = std::strerror(errno);
            if (earlierFolder) (void)unmark(output_);
            return error;
        }
        // A file system that cannot swap: the earlier export steps aside first.
        const fs::path parting = output_.parent_path() / (std::string(kOldPrefix) + randomSuffix());
        if (earlierFolder && mark(output_, parting.filename().string())) (void)unmark(output_);
        if (::rename(output_.c_str(), parting.c_str()) != 0) {
            const std::string error = std::strerror(errno);
            if (earlierFolder) (void)unmark(output_);
            return error;
        }
        if (::rename(path_.c_str(), output_.c_str()) != 0) {
            const std::string error = std::strerror(errno);
            ::rename(parting.c_str(), output_.c_str());
            if (earlierFolder) (void)unmark(output_);
            return error;
        }
        path_ = parting;
        return unmark(output_);
    }

private:
    // Writes the marker naming `name` into `folder` (never through a link); the error when it
    // cannot.
    static std::optional<std::string> mark(const fs::path& folder, const std::string& name) {
        const fs::path marker = folder / kMarker;
        ::unlink(marker.c_str());  // one there before (a run killed mid-way) goes, by its name only
        const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644);
        if (fd < 0) return std::string(std::strerror(errno));
        const bool whole = writeAll(fd, name);
        const int error = whole ? 0 : errno ? errno : EIO;
        if (::close(fd) == 0 && whole) return std::nullopt;
        ::unlink(marker.c_str());
        return std::string(std::strerror(error ? error : EIO));
    }
    // Takes the marker out of the export in the output's place.
    static std::optional<std::string> unmark(const fs::path& folder) {
        if (::unlink((folder / kMarker).c_str()) != 0 && errno != ENOENT)
            logLine("export: cannot remove " + (folder / kMarker).string() + ": " + std::strerror(errno));
        return std::nullopt;
    }
    static std::string randomSuffix() {
        static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
        static thread_local std::mt19937_64 random{std::random_device{}()};
        std::string out;
        for (int i = 0; i < 8; ++i) out += kDigits[random() % 36];
        return out;
    }
    // Removes a folder of ours, its marker last: one that is only partly removed is still ours.
    static void removeOwnFolder(const fs::path& folder) {
        if (folder.empty()) return;
        std::error_code ec;
        // A link that the swap moved here (the output was one) goes as a link.
        if (fs::is_directory(fs::symlink_status(folder, ec))) {
            std::vector<fs::path> entries;
            for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
                if (it->path().filename() != kMarker) entries.push_back(it->path());
            for (const auto& entry : entries) {
                std::error_code removeError;
                fs::remove_all(entry, removeError);
            }
        }
        fs::remove_all(folder, ec);
        if (ec) logLine("export: cannot remove " + folder.string() + ": " + ec.message());
    }

    fs::path output_;
    fs::path path_;
};

// 10000 as "10,000".
std::string withThousands(size_t number) {
    std::string digits = std::to_string(number), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

bool isTemplateSource(std::string_view path) {
    const std::string extension = lowercased(text::extensionOf(path));
    return extension == "liquid" || extension == "html" || extension == "htm" || extension == "haml";
}

}  // namespace

// ---- Small operations ----------------------------------------------------------------------

std::string HtmlEngine::stripStartAndEndSlash(std::string_view text) {
    std::string out(text);
    if (out.size() > 1 && out.front() == '/') out.erase(0, 1);
    if (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

bool HtmlEngine::canAddThisPath(std::string_view path, const std::vector<std::string>& withIgnores) {
    if (path.size() > 1 && path.front() == '/') path.remove_prefix(1);
    for (const auto& ignore : withIgnores)
        if (!ignore.empty() && path.starts_with(ignore)) return false;
    return true;
}

std::vector<std::string> HtmlEngine::ignoreList(const ConfigValues& values) {
    std::vector<std::string> out;
    for (const auto& entry : values.convertHtml.ignoreUrls)
        out.push_back(stripStartAndEndSlash(text::trim(entry, " \t")));
    return out;
}

std::string HtmlEngine::handleError(std::string_view error, std::string_view withTitle) {
    const auto resources = AppFolders::resources();
    if (!resources) return {};
    // Filled as the preview fills its error page, without the live-refresh tags.
    return text::errorDetailPage(Utilities::stringWithContentsOfFile(*resources / "ErrorDetail.html"), error,
                                 withTitle, "");
}

std::string HtmlEngine::appendToUrl(std::string_view base, std::string_view part) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out(base);
    out += '/';
    for (size_t i = 0; i < part.size(); ++i) {
        const auto c = static_cast<unsigned char>(part[i]);
        const bool escape = c == '%' && i + 2 < part.size() && text::hexDigitValue(part[i + 1]) >= 0 &&
                            text::hexDigitValue(part[i + 2]) >= 0;
        if (escape || (c != '%' && isUrlCharacter(c))) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::optional<std::string> HtmlEngine::sitePathOf(std::string_view url) {
    std::string_view path = url;
    if (auto scheme = path.find("://"); scheme != std::string_view::npos) {
        path.remove_prefix(scheme + 3);
        const auto slash = path.find('/');
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
    }
    if (auto cut = path.find_first_of("?#"); cut != std::string_view::npos) path = path.substr(0, cut);
    std::string decoded;
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '%' && i + 2 < path.size() && text::hexDigitValue(path[i + 1]) >= 0 &&
            text::hexDigitValue(path[i + 2]) >= 0) {
            decoded += static_cast<char>(text::hexDigitValue(path[i + 1]) * 16 + text::hexDigitValue(path[i + 2]));
            i += 2;
        } else {
            decoded += path[i];
        }
    }
    if (decoded.find('\0') != std::string::npos) return std::nullopt;
    std::string out;
    size_t start = 0;
    while (start <= decoded.size()) {
        size_t slash = decoded.find('/', start);
        if (slash == std::string::npos) slash = decoded.size();
        const std::string_view part = std::string_view(decoded).substr(start, slash - start);
        if (!part.empty()) {
            if (part.front() == '.') return std::nullopt;
            if (!out.empty()) out += '/';
            out += part;
        }
        start = slash + 1;
    }
    return out;
}

// ---- File lists ----------------------------------------------------------------------------

std::vector<std::string> HtmlEngine::getAllFiles(const std::string& rootIn) const {
    return getAllFiles(rootIn, Utilities::listProjectFiles(std::string(text::withoutTrailingSlashes(rootIn))));
}

std::vector<std::string> HtmlEngine::getAllFiles(const std::string& rootIn, const ProjectFileList& walk) const {
    static const ConfigValues defaults;
    const ConfigValues& values = config ? *config : defaults;
    const std::string root(text::withoutTrailingSlashes(rootIn));
    const std::string templates = text::joinPath(root, values.templateDirectory);
    const std::vector<std::string> excludedFolders = {
        text::joinPath(root, "compass") + "/", text::joinPath(root, "collections") + "/",
        text::joinPath(templates, values.rootLayouts) + "/", text::joinPath(templates, values.rootIncludes) + "/"};
    std::vector<std::string> out;
    for (const auto& file : walk.paths) {
        const std::string extension = lowercased(text::extensionOf(file));
        if (extension == "less" || extension == "sass" || extension == "scss" || extension == "styl" ||
            extension == "coffee" || extension == "rb" || extension == "md")
            continue;
        if (file.ends_with("vantrel.json")) continue;
        bool excluded = false;
        for (const auto& folder : excludedFolders) excluded = excluded || file.starts_with(folder);
        if (excluded) continue;
        const std::string relative = file.substr(std::min(file.size(), root.size() + 1));
        if (Utilities::hasPrefixFromArray(relative, values.ignoreDirs)) continue;
        const std::string lower = lowercased(file);
        if (lower.find(".van.") != std::string::npos || lower.find(".debug.") != std::string::npos) continue;
        out.push_back(file);
    }
    return out;
}

std::vector<std::string> HtmlEngine::getAllRequiredHiddenFiles(const std::string& rootIn) {
    std::vector<std::string> out;
    std::error_code ec;
    fs::recursive_directory_iterator it(fs::path(text::withoutTrailingSlashes(rootIn)),
                                        fs::directory_options::skip_permission_denied, ec);
    if (ec) return out;
    const ProjectBounds bounds(fs::path(text::withoutTrailingSlashes(rootIn)));
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code typeError;
        if (!it->is_regular_file(typeError)) continue;
        const std::string name = lowercased(it->path().filename().string());
        if (name.starts_with(".githubsettings")) continue;
        if (!name.starts_with(".git") && !name.starts_with(".htaccess")) continue;
        if (it->is_symlink(typeError) && !bounds.carries(it->path())) {
            logLine("export: left out " + it->path().string() + " (a link the project may not follow)");
            continue;
        }
        out.push_back(it->path().string());
    }
    return out;
}

// ---- Fetch and crawl -----------------------------------------------------------------------

SpiderDocument HtmlEngine::htmlResponse(const std::string& url) const {
    http::ClientRequest request(url);
    request.headers.set("User-Agent", text::kOwnUserAgent);
    request.connectTimeout = std::chrono::seconds(5);
    request.totalTimeout = std::chrono::seconds(30);
    http::ClientResponse reply = http::Client::get(request);

    SpiderDocument record;
    record.status = reply.ok ? reply.status : 0;
    if (!reply.error.empty()) record.exception = reply.error;
    const auto contentType = reply.headers.get("content-type");
    bool accepted = reply.ok && reply.error.empty() && reply.status == 200 && contentType.has_value();
    if (accepted) {
        const std::string type = lowercased(*contentType);
        accepted = type.starts_with("text/html") || type.starts_with("application/xml") ||
                   type.starts_with("application/rss+xml") || type.starts_with("text/xml");
    }
    if (!accepted) return record;
    record.status = 200;
    record.document = text::isValidUtf8(reply.body) ? reply.body : Utilities::stringWithBytes(reply.body);
    record.data = std::move(reply.body);
    record.contentType = *contentType;
    record.pageError = reply.headers.get(text::kPageErrorHeader);
    return record;
}

HtmlEngine::Results HtmlEngine::spiderSite(const std::string& url, std::deque<std::string>& withQueue,
                                           const std::vector<std::string>& withIgnores) {
    Results results;
    std::unordered_set<std::string> failed, queued;
    std::unordered_map<std::string, size_t> inQueue;  // how often each URL waits in the queue
    for (const auto& u : withQueue) ++inQueue[u];
    auto append = [&](const std::string& u) {
        withQueue.push_back(u);
        ++inQueue[u];
    };
    append(url);
    const std::string site(text::withoutTrailingSlashes(url));
    const std::string siteLower = lowercased(site);
    size_t fetched = 0;

    // The pages next in the queue are fetched ahead, several at once (the preview server renders
    // them side by side), while the crawl takes each in queue order: what it finds is what a
    // crawl of one page at a time finds. `scanned` entries at the queue's front have been looked
    // at: each is being fetched or was done before. Fetches still out when the crawl ends are
    // waited for.
    const size_t ahead = std::clamp<size_t>(std::thread::hardware_concurrency(), 2, 8);
    std::unordered_map<std::string, std::future<SpiderDocument>> fetching;
    size_t scanned = 0;
    auto fetchAhead = [&] {
        for (; scanned < withQueue.size() && fetching.size() < ahead && fetched + fetching.size() < pageLimit;
             ++scanned) {
            const std::string& next = withQueue[scanned];
            if (results.count(next) || failed.count(next) || fetching.count(next)) continue;
            fetching.emplace(next, std::async(std::launch::async, [this, next] { return htmlResponse(next); }));
        }
    };

    while (!withQueue.empty()) {
        if (stopping()) break;
        fetchAhead();
        const std::string u = std::move(withQueue.front());
        withQueue.pop_front();
        if (scanned > 0) --scanned;
        if (auto it = inQueue.find(u); it != inQueue.end() && --it->second == 0) inQueue.erase(it);
        if (results.count(u) || failed.count(u)) continue;
        if (fetched >= pageLimit) {
            truncated_ = true;
            logLine("export: the crawl stopped after " + std::to_string(pageLimit) + " pages");
            break;
        }
        ++fetched;
        SpiderDocument record;
        if (auto it = fetching.find(u); it != fetching.end()) {
            record = it->second.get();
            fetching.erase(it);
        } else {
            record = htmlResponse(u);
        }
        if (!record.data) {
            failed.insert(u);
            continue;
        }
        const std::vector<std::string> hrefs = pageLinks(*record.data);
        results.emplace(u, std::move(record));
        for (std::string h : hrefs) {
            if (h.empty() || lowercased(h).starts_with("javascript")) continue;
            if (auto hash = h.find('#'); hash != std::string::npos) h.erase(hash);
            const std::string lower = lowercased(h);
            if (lower.starts_with("http://") && lower.starts_with(siteLower)) {
                if (canAddThisPath(h, withIgnores) && !inQueue.count(h)) append(h);
                continue;
            }
            if (lower.starts_with("https://") || lower.starts_with("//") || lower.starts_with("http://") ||
                lower.ends_with(".jpg") || lower.ends_with(".gif") || lower.ends_with(".png") ||
                lower.ends_with(".jpeg"))
                continue;
            if (h.size() > 1 && h.front() == '/') h.erase(0, 1);
            // "/" and a bare fragment name the site itself.
            const std::string link = (h == "/" || h.empty()) ? site : appendToUrl(site, h);
            if (canAddThisPath(h, withIgnores) && !results.count(link) && !queued.count(link)) {
                append(link);
                queued.insert(link);
            }
        }
    }
    return results;
}

// ---- The export ------------------------------------------------------------------------------

bool HtmlEngine::stopping() const { return queue_.stopping(); }

void HtmlEngine::processSite(const std::string& root, Config::Snapshot withConfig) {
    const std::vector<std::string> ignores = withConfig ? ignoreList(*withConfig) : std::vector<std::string>{};
    StatusReport working;
    working.status = "100";
    working.processedPaths = {kIssuePath};  // a new export clears the last one's issue
    host_.updateStatusBar(std::move(working));
    auto self = shared_from_this();
    if (!queue_.post(root, [self, root, withConfig, ignores] {
            self->config = withConfig ? withConfig : std::make_shared<const ConfigValues>();
            self->run(root, ignores);
        }))
        logLine("export: not started, the application is quitting");
}

void HtmlEngine::fail(const std::string& reason) {
    logLine("export: " + reason);
    CompileResult issue;
    issue.title = kIssuePath;
    issue.filePath = kIssuePath;
    issue.exception = "Export failed: " + reason;
    StatusReport report;
    report.status = "500";
    report.compileErrors.push_back(std::move(issue));
    report.processedPaths = {kIssuePath};
    queue_.runOnMain([this, &report] { host_.updateStatusBar(std::move(report)); });
}

void HtmlEngine::run(const std::string& root, const std::vector<std::string>& ignores) {
    truncated_ = false;
    timings_ = {};
    if (auto failure = steps(root, ignores)) return fail(*failure);
    if (stopping()) return;

    // 16. The finish on the main thread, waited for.
    StatusReport done;
    done.status = "200";
    done.processedPaths = {kIssuePath};
    if (truncated_) {
        CompileResult issue;
        issue.title = kIssuePath;
        issue.filePath = kIssuePath;
        issue.exception = "Export failed: stopped after " + withThousands(pageLimit) + " pages";
        done.compileErrors.push_back(std::move(issue));
    }
    queue_.runOnMain([this, &done] {
        host_.zipped();
        host_.updateStatusBar(std::move(done));
    });
}

fs::path exportFolderOf(const std::string& root, const ConfigValues& values) {
    fs::path base(root);
    if (values.convertHtml.path && !values.convertHtml.path->empty()) {
        const fs::path chosen(*values.convertHtml.path);
        base = chosen.is_absolute() ? chosen : fs::path(root) / chosen;
    }
    return (base / "converted-html").lexically_normal();
}

std::optional<std::string> HtmlEngine::steps(const std::string& rootIn, const std::vector<std::string>& ignores) {
    const auto started = Clock::now();
    const ConfigValues& values = *config;
    const std::string root(text::withoutTrailingSlashes(rootIn));

    // 1. The output folder: only where the settings may send the export. It is replaced only at
    // the end, by a whole export (`NextExport`).
    const fs::path output = exportFolderOf(root, values);
    if (auto refused = export_folder::refusal(root, output)) return *refused;
    std::error_code ec;
    ExportLock lock;  // released after `next` has removed what it leaves
    if (auto refused = lock.take(output)) return *refused;
    NextExport next(output);
    next.clearLeftovers();

    // 2. The preview server and the staging folder.
    const std::string projectUrl(text::withoutTrailingSlashes(host_.projectUrl()));
    if (projectUrl.empty()) return "the preview server is not running";
    Staging staging;
    if (staging.path().empty()) return "no private temporary folder";
    const std::string stage = staging.path();

    // 3-5. The start list: routes without variables, template pages, collection entries.
    std::deque<std::string> start{projectUrl};
    auto addStart = [&](const std::string& sitePath) {
        std::string p = sitePath;
        while (!p.empty() && p.front() == '/') p.erase(0, 1);
        const std::string url = p.empty() ? projectUrl : appendToUrl(projectUrl, p);
        if (!canAddThisPath(sitePath, ignores)) return;
        for (const auto& u : start)
            if (u == url) return;
        start.push_back(url);
    };
    if (values.routes.is_array()) {
        for (const auto& entry : values.routes) {
            if (!entry.is_object()) continue;
            auto route = entry.find("route");
            if (route == entry.end() || !route->is_string()) continue;
            std::string r = route->get<std::string>();
            if (r.size() > 1 && r.front() == '/') r.erase(0, 1);
            if (!r.empty() && r.back() == '/') r.pop_back();
            if (r.find(':') != std::string::npos) continue;
            auto redirect = entry.find("redirect");
            if (redirect == entry.end() || !redirect->is_null()) continue;
            if (r.size() > 1 && r.front() == '/') r.erase(0, 1);
            addStart(r);
        }
    }
    const std::string templates = text::joinPath(root, values.templateDirectory);
    for (const auto& file : getAllFiles(root)) {
        if (!file.starts_with(templates + "/") || !isTemplateSource(file)) continue;
        std::string relative = file.substr(templates.size() + 1);
        const std::string extension = lowercased(text::extensionOf(relative));
        if (extension != "html" && extension != "htm")
            relative.erase(relative.size() - text::extensionOf(relative).size() - 1);
        addStart(relative);
    }
    if (values.collection && values.collection->is_object())
        for (const auto& [key, entry] : values.collection->items()) addStart(key);

    // 6. The crawl.
    auto phase = Clock::now();
    const Results results = spiderSite(projectUrl, start, ignores);
    timings_.crawl = secondsSince(phase);
    timings_.pages = results.size();
    if (stopping()) return kStopped;
    // A page that failed to render is the preview's error page: the export fails on it.
    for (const auto& [url, record] : results) {
        if (!record.pageError) continue;
        const std::string name = sitePathOf(url).value_or(url);
        return "cannot render the page " + (name.empty() ? std::string("/") : name) + ": " + *record.pageError;
    }

    // 7-9. File names of the pages.
    phase = Clock::now();
    std::string e = values.convertHtml.extension;
    if (e.size() > 1 && e.front() == '.') e.erase(0, 1);
    else e = "html";
    std::map<std::string, std::string> pages;
    for (const auto& [url, record] : results) {
        auto sitePath = sitePathOf(url);
        if (!sitePath) {
            logLine("export: not stored, the path leaves the export: " + url);
            continue;
        }
        std::string name = sitePath->empty() ? values.templateDefaultPage : *sitePath;
        if (!text::extensionOf(*sitePath).empty()) continue;  // read for its links only
        if (sitePathOf("/" + name).value_or("") != name || name.empty()) {
            logLine("export: not stored, the page name leaves the export: " + name);
            continue;
        }
        const bool html = lowercased(record.contentType.value_or("")).starts_with("text/html");
        pages[stage + "/" + name + (html ? "." + e : ".xml")] = record.document.value_or("");
    }
    if (const std::string defaultName = lowercased(values.convertHtml.defaultt.value_or("")); !defaultName.empty()) {
        std::string n = lowercased(values.convertHtml.extension);
        if (n.empty()) n = "html";
        if (n.size() > 1 && n.front() == '.') n.erase(0, 1);
        const std::string lowerE = lowercased(e);
        std::map<std::string, std::string> moved;
        for (auto& [path, page] : pages) {
            const std::string last(links::lastComponent(path));
            const std::string extension = lowercased(text::extensionOf(last));
            if (last != "404.html" && (extension == lowerE || extension == "html" || extension == "htm") &&
                lowercased(last) != defaultName + "." + n) {
                const std::string bare = path.substr(0, path.size() - text::extensionOf(last).size() - 1);
                moved[bare + "/" + defaultName + "." + n] = std::move(page);
            } else {
                moved[path] = std::move(page);
            }
        }
        pages = std::move(moved);
    }
    timings_.naming = secondsSince(phase);

    // 10. Write the pages. From here on only the staging folder changes, so one walk of the
    // project serves the link rewriting and the copy.
    const ProjectFileList walk = Utilities::listProjectFiles(root);
    for (const auto& link : walk.leftOut) logLine("export: left out " + link + " (a link the project may not follow)");
    if (!walk.unlisted.empty()) return "cannot read " + walk.unlisted.front();
    const std::string linkRoot(text::withoutTrailingSlashes(values.root.value_or(root)));
    const ProjectFileList otherWalk = values.convertHtml.relativePaths && linkRoot != root
                                          ? Utilities::listProjectFiles(linkRoot)
                                          : ProjectFileList{};
    const ProjectFileList& projectFiles = linkRoot == root ? walk : otherWalk;
    const auto inStage = [&stage](const std::string& path) { return path.substr(stage.size() + 1); };
    for (const auto& [path, page] : pages) {
        if (stopping()) return kStopped;
        std::string text = text::replacingAll(page, kPlaceholderPrefix, kPlaceholderBaseUrl);
        if (values.convertHtml.relativePaths) {
            const auto rewriting = Clock::now();
            text = DraventopParser::relativePage(text, path, values, stage, pages, &projectFiles);
            text = DraventopParser::relativePageStyles(text, path, values, stage);
            timings_.rewriting += secondsSince(rewriting);
        }
        const auto writing = Clock::now();
        if (auto error = writeText(path, text)) return "cannot write " + inStage(path) + ": " + *error;
        timings_.writing += secondsSince(writing);
    }

    // 11. The project's other files; style sheets always with relative URLs.
    phase = Clock::now();
    // The earlier export stays until the new one takes its place: it is not part of the project.
    const std::string earlier = output.string() + "/";
    for (const auto& file : getAllFiles(root, walk)) {
        if (stopping()) return kStopped;
        if (file.starts_with(earlier)) continue;
        const std::string relative = file.substr(root.size());
        if (!canAddThisPath(relative, ignores)) continue;
        const bool inTemplates = file.starts_with(templates + "/");
        const std::string destination =
            inTemplates ? stage + "/" + file.substr(templates.size() + 1) : stage + relative;
        if (lowercased(text::extensionOf(file)) == "css") {
            const std::string sheet = Utilities::stringWithContentsOfFile(file);
            if (auto error = writeText(destination, DraventopParser::relativeStyle(sheet, destination, values, stage, true)))
                return "cannot write " + inStage(destination) + ": " + *error;
            continue;
        }
        if (inTemplates && isTemplateSource(file)) continue;
        if (auto error = copyWithoutReplacing(file, destination)) return "cannot copy " + relative.substr(1) + ": " + *error;
    }

    // 12. The hidden files kept.
    for (const auto& file : getAllRequiredHiddenFiles(root)) {
        const std::string relative = file.substr(root.size());
        if (file.starts_with(earlier) || !canAddThisPath(relative, ignores)) continue;
        if (auto error = copyWithoutReplacing(file, stage + relative)) return "cannot copy " + relative.substr(1) + ": " + *error;
    }
    timings_.copying = secondsSince(phase);
    if (stopping()) return kStopped;

    // 13. The new export beside the output folder (whose parent must exist).
    if (auto error = next.make()) return "cannot create " + output.string() + ": " + *error;

    // 14. The visible top items whole, then the top ".htaccess"; then it takes the output's place.
    phase = Clock::now();
    std::vector<fs::path> top;
    for (fs::directory_iterator it(stage, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.empty() && name.front() != '.') top.push_back(it->path());
    }
    if (ec) return "cannot read the staging folder: " + ec.message();
    if (fs::exists(fs::path(stage) / ".htaccess", ec)) top.push_back(fs::path(stage) / ".htaccess");
    for (const auto& item : top) {
        if (auto failure = copyTree(item, next.path() / item.filename(), stage)) return *failure;
    }
    if (stopping()) return kStopped;
    if (auto error = next.takePlace()) return "cannot put the export in place of " + output.string() + ": " + *error;
    export_folder::recordFilled(root, output);
    timings_.copying += secondsSince(phase);
    timings_.total = secondsSince(started);
    // Read by the export benchmark: seconds with "." whatever the locale.
    const auto took = [](double seconds) { return text::fixedText(seconds, 3) + " s"; };
    logLine("export: " + std::to_string(timings_.pages) + " pages in " + took(timings_.total) + " (crawl " +
            took(timings_.crawl) + ", naming " + took(timings_.naming) + ", rewriting " + took(timings_.rewriting) +
            ", writing " + took(timings_.writing) + ", copying " + took(timings_.copying) + ")");

    // 15. The staging folder goes with `staging`, the earlier export with `next`.
    return std::nullopt;
}

std::optional<std::string> HtmlEngine::copyTree(const fs::path& from, const fs::path& to, const fs::path& stage) const {
    const auto named = [&stage](const fs::path& path) { return path.lexically_relative(stage).string(); };
    std::error_code ec;
    const auto status = fs::symlink_status(from, ec);
    if (ec) return "cannot copy " + named(from) + ": " + ec.message();
    if (!fs::is_directory(status)) {
        if (auto error = copyBytes(from, to)) return "cannot copy " + named(from) + ": " + *error;
        return std::nullopt;
    }
    if (!fs::create_directory(to, ec) && !ec) ec = std::make_error_code(std::errc::file_exists);
    if (ec) return "cannot copy " + named(from) + ": " + ec.message();
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
    if (ec) return "cannot copy " + named(from) + ": " + ec.message();
    for (const auto& entry : entries) {
        if (stopping()) return kStopped;
        if (auto failure = copyTree(entry, to / entry.filename(), stage)) return failure;
    }
    return std::nullopt;
}

}  // namespace vantrel
