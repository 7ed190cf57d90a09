// The cloud-storage transfers of the online service client: the starters, the workers and their
// relays, the folder walk of the uploads, and the listing and pruning.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <utility>
#include <openssl/crypto.h>

#include "core/Ascii.h"
#include "core/Log.h"
#include "core/Utilities.h"
#include "platform/AppFolders.h"
#include "platform/ProjectBounds.h"
#include "platform/ZipArchive.h"
#include "platform/http/Client.h"
#include "platform/s3/S3.h"
#include "service/TransferWorkers.h"
#include "service/VantrelAPI.h"

namespace vantrel {
namespace fs = std::filesystem;
namespace {

constexpr const char* kExpires = "2147483647";
constexpr int kMostRedirects = 5;

std::string lowercased(std::string text) {
    for (auto& c : text) c = ascii::toLower(c);
    return text;
}

// The folder as given, made absolute and normal, without a trailing "/".
fs::path resolved(const std::string& folder) {
    std::error_code ec;
    fs::path path = fs::absolute(fs::path(folder), ec).lexically_normal();
    if (!path.has_filename() && path.has_parent_path() && path != path.root_path()) path = path.parent_path();
    return path;
}

struct WalkEntry {
    fs::path path;
    std::string relative;  // "/" separated, never beginning with "/"
    bool folder = false;
};

// The uploads' walk: recursive, each folder's entries in byte order of their names, hidden
// entries skipped with their contents. A symbolic link counts only when `bounds` carries it (its
// real path inside the bounding folder, never to a hidden name or the settings file): a linked
// file is listed as a file, a linked folder listed and entered under the link's own path unless
// it leads back to a folder the walk is in (`trail`); other links are left out and logged. Below
// a linked folder every entry must be carried too (a link to the project's folder brings no
// settings file). A
// folder that cannot be read ends it: `failed` names it.
bool walkUploads(const fs::path& root, const fs::path& folder, const ProjectBounds& bounds, FolderTrail& trail,
                 std::vector<WalkEntry>& out, std::string& failed) {
    std::error_code ec;
    std::vector<fs::path> names;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) names.push_back(it->path());
    if (ec) {
        failed = folder == root ? root.filename().string() : folder.lexically_relative(root).generic_string();
        return false;
    }
    std::sort(names.begin(), names.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
    for (const auto& path : names) {
        const std::string name = path.filename().string();
        if (name.empty() || name.front() == '.') continue;
        auto status = fs::symlink_status(path, ec);
        if (ec) continue;  // gone since it was listed: the put names it when it is a file
        const bool linked = fs::is_symlink(status);
        if (linked) status = fs::status(path, ec);
        const bool folder = !ec && fs::is_directory(status);
        if (!trail.take(bounds, path, linked, folder)) {
            if (linked)
                logLine("upload: left out " + path.lexically_relative(root).generic_string() +
                        " (a link the upload may not follow)");
            continue;
        }
        if (!folder && !fs::is_regular_file(status)) continue;
        out.push_back({path, path.lexically_relative(root).generic_string(), folder});
        if (!folder) continue;
        const bool walked = walkUploads(root, path, bounds, trail, out, failed);
        trail.leave();
        if (!walked) return false;
    }
    return true;
}

// The walk of `root`, its links bounded by `boundsFolder`.
std::optional<std::vector<WalkEntry>> walkUploads(const fs::path& root, const fs::path& boundsFolder,
                                                  std::string& failed) {
    std::vector<WalkEntry> entries;
    const ProjectBounds bounds(boundsFolder);
    FolderTrail trail(root);
    if (!walkUploads(root, root, bounds, trail, entries, failed)) return std::nullopt;
    return entries;
}

std::optional<std::string> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

std::string withoutLeadingSlashes(std::string key) {
    key.erase(0, key.find_first_not_of('/'));
    return key;
}

struct ObjectRules {
    bool gzip = true;             // "min.css", "min.js" endings go gzip-compressed
    bool privateSettings = true;  // "vantrel.json" is private
};

// One put with the object settings of the uploads.
std::optional<std::string> putFile(s3::S3& storage, const std::string& bucket, const std::string& key,
                                   const WalkEntry& entry, ObjectRules rules) {
    const std::string name = lowercased(entry.path.filename().string());
    const bool gzip = rules.gzip && (name.ends_with("min.css") || name.ends_with("min.js"));
    std::string extension = entry.path.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    s3::S3Body body;
    auto bytes = gzip ? Utilities::gZip(entry.path) : readFile(entry.path);
    if (!bytes) return "could not read " + entry.relative;
    body.bytes = std::move(*bytes);
    const std::string acl = rules.privateSettings && name == "vantrel.json" ? "private" : "public-read";
    return storage.putObject(bucket, key, body, Utilities::MIMETypeForExtension(extension), gzip ? "gzip" : "",
                             kExpires, acl);
}

// The archive's name: the last path component of the address ("archive.zip" when it has none).
std::string archiveName(const std::string& url) {
    std::string path = url.substr(0, url.find_first_of("?#"));
    auto scheme = path.find("://");
    if (scheme != std::string::npos) {
        auto slash = path.find('/', scheme + 3);
        path = slash == std::string::npos ? "" : path.substr(slash);
    }
    std::string name = path.substr(path.find_last_of('/') + 1);
    if (name.empty() || name == "." || name == "..") return "archive.zip";
    return name;
}

// Copies the file `from` into `to`; false with `error` (an errno value) when a byte was not
// read or written.
bool copyBytes(const fs::path& from, int to, int& error) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0) {
        error = errno;
        return false;
    }
    char buffer[65536];
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
            ok = false;
        }
        if (n <= 0) break;
        for (ssize_t written = 0; written < n;) {
            ssize_t w = ::write(to, buffer + written, static_cast<size_t>(n - written));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                error = w < 0 ? errno : ENOSPC;
                ok = false;
                break;
            }
            written += w;
        }
        if (!ok) break;
    }
    ::close(in);
    return ok;
}

void removeQuietly(const fs::path& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
}

// Whether a failed open, make or rename met something in its way (an entry that exists, a link
// or a file where a folder must be): such an entry is left as it is and skipped. Anything else
// (a full disk, a read-only one) is a failure of the whole placement.
bool inTheWay(int error) { return error == EEXIST || error == ELOOP || error == ENOTDIR || error == EISDIR; }

// Places an unpacked boilerplate, the folder `from`, into the project folder `root`: whole, or
// not at all. Every file is first written beside its place under a hidden temporary name; only
// when every one is whole are they renamed into place (over an entry already there only with
// `overwrite`; without it that entry stays, as does one a link or a file stands in the way of).
// On a failure, what this placement wrote goes again, the temporary files and the folders it
// made (those only while empty), and never an entry that was in the project before: the error
// text says what could not be written. Nothing is written through a symbolic link of the
// project. Links inside `from` are not copied.
class BoilerplatePlacement {
public:
    BoilerplatePlacement(fs::path root, bool overwrite) : root_(std::move(root)), overwrite_(overwrite) {}

    std::optional<std::string> place(const fs::path& from, const std::function<bool()>& stopped) {
        std::error_code ec;
        // Nothing unpacked (every entry was left out): nothing to place.
        if (fs::symlink_status(from, ec).type() == fs::file_type::not_found) return std::nullopt;
        ec.clear();
        for (fs::recursive_directory_iterator it(from, ec), stop; !ec && it != stop; it.increment(ec)) {
            if (stopped()) return undo("stopped");
            const fs::path relative = it->path().lexically_relative(from);
            std::error_code e;
            const auto status = it->symlink_status(e);
            if (e) return undo("could not read " + relative.generic_string() + ": " + e.message());
            if (fs::is_symlink(status)) continue;
            if (fs::is_directory(status)) {
                if (auto failed = folder(relative)) return undo(*failed);
                continue;
            }
            if (!fs::is_regular_file(status)) continue;
            if (auto failed = file(it->path(), relative, status)) return undo(*failed);
        }
        if (ec) return undo("could not read the unpacked boilerplate: " + ec.message());
        while (!pending_.empty()) {
            const auto [temporary, relative] = pending_.front();
            pending_.erase(pending_.begin());
            // A file renamed over an entry of the project cannot be taken back; a new one can.
            struct stat info {};
            const bool free = ::lstat((root_ / relative).c_str(), &info) != 0 && errno == ENOENT;
            if (renameConfined(root_, temporary, relative, overwrite_)) {
                if (free) made_.push_back(relative);
                continue;
            }
            const int error = errno;
            removeConfined(root_, temporary, false);
            if (inTheWay(error)) continue;
            return undo("could not write " + relative.generic_string() + ": " + std::strerror(error));
        }
        pending_.clear();
        return std::nullopt;
    }

private:
    // Makes the folders of `relative` that are missing, noting them as this placement's.
    std::optional<std::string> folder(const fs::path& relative) {
        std::vector<fs::path> missing;
        fs::path prefix;
        for (const auto& part : relative) {
            prefix /= part;
            struct stat info {};
            if (::lstat((root_ / prefix).c_str(), &info) != 0 && errno == ENOENT) missing.push_back(prefix);
        }
        if (!makeConfinedFolder(root_, relative)) {
            const int error = errno;
            // What it made before it failed is this placement's too.
            for (const auto& m : missing) {
                struct stat info {};
                if (::lstat((root_ / m).c_str(), &info) == 0 && S_ISDIR(info.st_mode)) folders_.push_back(m);
            }
            if (inTheWay(error)) return std::nullopt;
            return "could not make the folder " + relative.generic_string() + ": " + std::strerror(error);
        }
        folders_.insert(folders_.end(), missing.begin(), missing.end());
        return std::nullopt;
    }

    std::optional<std::string> file(const fs::path& source, const fs::path& relative, const fs::file_status& status) {
        if (relative.has_parent_path()) {
            if (auto failed = folder(relative.parent_path())) return failed;
        }
        const fs::path temporary = relative.parent_path() / ("." + relative.filename().string() + ".vantrel-part");
        const int mode = (static_cast<unsigned>(status.permissions()) & 0111) ? 0755 : 0644;
        const int fd = openConfined(root_, temporary, false, mode);
        if (fd < 0) {
            const int error = errno;
            if (inTheWay(error)) return std::nullopt;  // a link in the way, or a name of the project
            return "could not write " + relative.generic_string() + ": " + std::strerror(error);
        }
        pending_.emplace_back(temporary, relative);
        int error = 0;
        const bool copied = copyBytes(source, fd, error);
        const bool closed = ::close(fd) == 0;
        if (!copied || !closed) {
            if (!error) error = errno;
            return "could not write " + relative.generic_string() + ": " + std::strerror(error ? error : EIO);
        }
        return std::nullopt;
    }

    std::string undo(const std::string& why) {
        for (auto it = pending_.rbegin(); it != pending_.rend(); ++it) removeConfined(root_, it->first, false);
        for (auto it = made_.rbegin(); it != made_.rend(); ++it) removeConfined(root_, *it, false);
        for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) removeConfined(root_, *it, true);
        pending_.clear();
        made_.clear();
        folders_.clear();
        return why;
    }

    fs::path root_;
    bool overwrite_;
    std::vector<std::pair<fs::path, fs::path>> pending_;  // temporary name, place
    std::vector<fs::path> made_;                          // files renamed into a place that was free
    std::vector<fs::path> folders_;                       // folders this placement made, outer first
};

}  // namespace

TransferKeys::~TransferKeys() {
    for (std::string* s : {&accessKey, &secret, &token})
        if (!s->empty()) OPENSSL_cleanse(s->data(), s->size());
}

// ---- Plumbing ------------------------------------------------------------------------------------

bool OnlineVantrelAPI::stopped() const { return host_.transfers().stopping(); }

void OnlineVantrelAPI::relay(std::function<void(VantrelAPIHost&)> call) {
    auto flag = host_.transfers().stopFlag();
    if (flag->load()) return;
    VantrelAPIHost& host = host_;
    host_.postToMain([flag, &host, call = std::move(call)] {
        if (!flag->load()) call(host);
    });
}

void OnlineVantrelAPI::startWorker(const std::string& name, std::function<void(OnlineVantrelAPI&)> work) {
    auto self = std::make_shared<OnlineVantrelAPI>(host_, settings_, makeS3_);
    if (!host_.transfers().start(name, [self, work = std::move(work)] { work(*self); }))
        logLine("transfer not started: the application is quitting");
}

std::unique_ptr<s3::S3> OnlineVantrelAPI::storage(const TransferKeys& keys, bool withToken,
                                                  const std::string& region) const {
    s3::S3Credentials credentials(keys.accessKey, keys.secret,
                                  withToken ? std::optional<std::string>(keys.token) : std::nullopt);
    std::unique_ptr<s3::S3> store =
        makeS3_ ? makeS3_(credentials, region) : std::make_unique<s3::S3Client>(credentials, region);
    // The quit ends every storage request under way: it never waits on a peer that drips.
    store->stopWhen(host_.transfers().stopFlag());
    return store;
}

// ---- Starters ------------------------------------------------------------------------------------

void OnlineVantrelAPI::uploadToS3(const std::string& accessKey, const std::string& secret, const std::string& token,
                                  const std::string& directory, const std::string& tempPublishedId,
                                  const std::string& amazonPrefix, const std::string& bucket,
                                  const std::string& lastPushed) {
    UploadParameters p;
    static_cast<TransferKeys&>(p) = TransferKeys(accessKey, secret, token);
    p.directory = directory;
    p.tempPublishedId = tempPublishedId;
    p.amazonPrefix = amazonPrefix;
    p.bucket = bucket;
    p.lastPushed = lastPushed;
    startWorker("s3 upload", [p = std::move(p)](OnlineVantrelAPI& api) { api.runUploadProcess(p); });
}

void OnlineVantrelAPI::uploadToUserS3(const std::string& accessKey, const std::string& secret,
                                      const std::string& bucket, const std::string& directory,
                                      const std::string& bounds, const std::string& region) {
    UserUploadParameters p;
    static_cast<TransferKeys&>(p) = TransferKeys(accessKey, secret);
    p.bucket = bucket;
    p.directory = directory;
    p.bounds = bounds;
    p.region = region;
    startWorker("s3 user upload", [p = std::move(p)](OnlineVantrelAPI& api) { api.runUserS3UploadProcess(p); });
}

void OnlineVantrelAPI::uploadAvatarsToS3(const std::string& accessKey, const std::string& secret,
                                         const std::string& token, const std::string& userId,
                                         const std::string& bucket) {
    AvatarParameters p;
    static_cast<TransferKeys&>(p) = TransferKeys(accessKey, secret, token);
    p.userId = userId;
    p.bucket = bucket;
    startWorker("avatar upload", [p = std::move(p)](OnlineVantrelAPI& api) { api.runUploadAvatars(p); });
}

void OnlineVantrelAPI::downloadFromGithub(const std::string& url, const Config& config, const std::string&) {
    GithubDownloadParameters p{url, *config.snapshot()};
    startWorker("github download", [p = std::move(p)](OnlineVantrelAPI& api) { api.runGithubDownloadProcess(p); });
}

void OnlineVantrelAPI::downloadFromS3(const std::string& accessKey, const std::string& secret,
                                      const std::string& token, const std::string& boilerplate, const Config& config,
                                      const std::string& bucket) {
    PackageDownloadParameters p;
    static_cast<TransferKeys&>(p) = TransferKeys(accessKey, secret, token);
    p.boilerplate = boilerplate;
    p.config = *config.snapshot();
    p.bucket = bucket;
    startWorker("s3 download", [p = std::move(p)](OnlineVantrelAPI& api) { api.runDownloadProcess(p); });
}

// ---- Workers -------------------------------------------------------------------------------------

void OnlineVantrelAPI::runUploadProcess(const UploadParameters& p) {
    auto store = storage(p, true, "");
    const fs::path root = resolved(p.directory);
    std::string failed;
    auto counted = walkUploads(root, root, failed);
    if (!counted) {
        relay([error = "could not read " + failed](VantrelAPIHost& h) { h.uploadError(error); });
        return;
    }
    const size_t total = counted->size();
    if (total == 0) {
        relay([](VantrelAPIHost& h) { h.updateProgress(1.0f); });
        return;
    }
    auto entries = walkUploads(root, root, failed);
    if (!entries) {
        relay([error = "could not read " + failed](VantrelAPIHost& h) { h.uploadError(error); });
        return;
    }
    std::string prefix = p.amazonPrefix;
    if (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
    size_t done = 0;
    for (const auto& entry : *entries) {
        if (stopped()) return;
        if (!entry.folder) {
            const std::string key = withoutLeadingSlashes(prefix.empty() ? entry.relative : prefix + "/" + entry.relative);
            if (auto error = putFile(*store, p.bucket, key, entry, {})) {
                relay([error = *error](VantrelAPIHost& h) { h.uploadError(error); });
                return;
            }
        }
        ++done;
        const float fraction = done >= total ? 1.0f : static_cast<float>(done) / static_cast<float>(total);
        relay([fraction](VantrelAPIHost& h) { h.updateProgress(fraction); });
    }
}

void OnlineVantrelAPI::runUserS3UploadProcess(const UserUploadParameters& p) {
    auto store = storage(p, false, p.region);
    const fs::path root = resolved(p.directory);  // once, at the start
    const fs::path bounds = resolved(p.bounds);
    // The folder itself must not lead out of its bounds: its links are checked as they are met.
    std::error_code ec;
    if (fs::exists(fs::symlink_status(root, ec)) && !ProjectBounds(bounds).carries(root)) {
        relay([error = root.string() + " is a link that leads out of the project"](VantrelAPIHost& h) {
            h.uploadUserError(error);
        });
        return;
    }
    std::string failed;
    auto counted = walkUploads(root, bounds, failed);
    if (!counted) {
        relay([error = "could not read " + failed](VantrelAPIHost& h) { h.uploadUserError(error); });
        return;
    }
    const size_t total = counted->size();
    if (total == 0) {
        relay([](VantrelAPIHost& h) { h.completedUserUpload(); });
        return;
    }
    auto entries = walkUploads(root, bounds, failed);
    if (!entries) {
        relay([error = "could not read " + failed](VantrelAPIHost& h) { h.uploadUserError(error); });
        return;
    }
    size_t done = 0;
    for (const auto& entry : *entries) {
        if (stopped()) return;
        if (!entry.folder) {
            if (auto error = putFile(*store, p.bucket, withoutLeadingSlashes(entry.relative), entry, {})) {
                relay([error = *error](VantrelAPIHost& h) { h.uploadUserError(error); });
                return;
            }
        }
        if (++done == total) relay([](VantrelAPIHost& h) { h.completedUserUpload(); });
    }
}

void OnlineVantrelAPI::runUploadAvatars(const AvatarParameters& p) {
    auto store = storage(p, true, "");
    const fs::path folder = resolved((Utilities::applicationFilesDirectory() / "ProfileImages").string());
    std::string failed;
    auto entries = walkUploads(folder, folder, failed);
    if (!entries) {
        logLine("avatar upload: could not read " + folder.string());
        return;
    }
    static const std::string kNames[] = {"avatar-original", "avatar-small", "avatar-small@2x"};
    static const std::string kExtensions[] = {"jpg", "jpeg", "png"};
    for (const auto& entry : *entries) {
        if (stopped()) return;
        if (entry.folder) continue;
        std::string extension = lowercased(entry.path.extension().string());
        if (!extension.empty()) extension.erase(0, 1);
        const std::string stem = lowercased(entry.path.stem().string());
        if (std::find(std::begin(kExtensions), std::end(kExtensions), extension) == std::end(kExtensions) ||
            std::find(std::begin(kNames), std::end(kNames), stem) == std::end(kNames))
            continue;
        const std::string name = entry.path.filename().string();
        const std::string key = withoutLeadingSlashes(p.userId + "/" + name);
        if (auto error = putFile(*store, p.bucket, key, entry, {false, false}))
            logLine("avatar upload of " + name + " failed: " + *error);
    }
}

void OnlineVantrelAPI::runGithubDownloadProcess(const GithubDownloadParameters& p) {
    // Every end posts "finishedDownload" after its relay: the new-project screen waits for it.
    auto end = [this](std::function<void(VantrelAPIHost&)> call) {
        relay([call = std::move(call)](VantrelAPIHost& h) {
            call(h);
            h.postNotification("finishedDownload");
        });
    };
    auto githubProblem = [&](const std::string& why) {
        logLine("boilerplate download failed: " + why);
        end([](VantrelAPIHost& h) {
            h.showNotification("500", "There was a problem downloading from Github", "Warning!", 1);
            h.goToCreateView();
        });
    };
    auto upzipProblem = [&](const std::string& why) {
        logLine("boilerplate archive not unpacked: " + why);
        end([](VantrelAPIHost& h) { h.showNotification("500", "Error creating project!", "Warning!", 1); });
    };

    const auto temporary = AppFolders::temporary();
    if (!temporary) return upzipProblem("there is no private temporary folder");
    const fs::path archive = *temporary / archiveName(p.zipUrl);
    const fs::path unpacked = *temporary / "vantrelboilerplate";
    removeQuietly(archive);
    removeQuietly(unpacked);

    std::string url = p.zipUrl;
    for (int hop = 0;; ++hop) {
        if (!http::Client::isPrivateTransport(url)) return githubProblem("not fetched over https: " + url);
        http::ClientRequest request(url);
        request.connectTimeout = std::chrono::seconds(10);
        // No limit of its own on the whole: the client's, which grows with the bytes moved, holds.
        request.totalTimeout = std::chrono::milliseconds(0);
        request.stallTimeout = std::chrono::seconds(60);
        request.saveTo = archive;
        request.cancel = host_.transfers().stopFlag();  // the quit ends the download under way
        auto response = http::Client::get(request);
        if (stopped()) return;
        if (!response.ok) return githubProblem(response.error);
        const long s = response.status;
        if (s == 301 || s == 302 || s == 303 || s == 307 || s == 308) {
            auto location = response.headers.get("Location");
            auto next = location ? http::Client::resolve(url, *location) : std::nullopt;
            if (!next) return githubProblem("a redirect without a usable address");
            if (hop >= kMostRedirects) return githubProblem("too many redirects");
            url = *next;
            continue;
        }
        if (s != 200) return githubProblem("HTTP status " + std::to_string(s));
        break;
    }
    if (stopped()) return;

    const std::string rootText = p.config.root.value_or("");
    std::error_code ec;
    if (rootText.empty() || !fs::is_directory(rootText, ec)) return upzipProblem("the project folder is missing");
    const fs::path root = resolved(rootText);
    auto result = unzipInto(archive, unpacked, true);
    if (!result) return upzipProblem(result.opened ? result.error : "the download is not a zip archive");

    // Copied without overwriting, whole or not at all; nothing is written through a link of the
    // project. A boilerplate that did not arrive whole opens nothing.
    const fs::path from = result.topFolder.empty() ? unpacked : unpacked / result.topFolder;
    if (auto failed = BoilerplatePlacement(root, false).place(from, [this] { return stopped(); })) {
        if (stopped()) return;
        return upzipProblem(*failed);
    }
    if (stopped()) return;
    auto config = std::make_shared<const ConfigValues>(p.config);
    end([config](VantrelAPIHost& h) { h.saveConfigAndStartup(Config(*config)); });
}

void OnlineVantrelAPI::runDownloadProcess(const PackageDownloadParameters& p) {
    // A package that is missing, cannot be unpacked or cannot be placed whole ends in the
    // flow's error notice, and the project is not opened: an empty or half-filled folder
    // would open as if it were the boilerplate.
    auto problem = [this](const std::string& line) {
        logLine(line);
        relay([](VantrelAPIHost& h) { h.showNotification("500", "Error creating project!", "Warning!", 1); });
    };
    auto store = storage(p, true, "");
    const auto temporary = AppFolders::temporary();
    const std::string rootText = p.config.root.value_or("");
    if (!temporary) return problem("boilerplate package not downloaded: there is no private temporary folder");
    if (rootText.empty()) return problem("boilerplate package not downloaded: there is no project folder");
    const fs::path package = *temporary / "package.zip";
    const fs::path unpacked = *temporary / "vantrelpackage";
    removeQuietly(package);
    removeQuietly(unpacked);
    const std::string key = withoutLeadingSlashes(p.boilerplate + "/package.zip");
    if (auto error = store->getObject(p.bucket, key, package)) {
        if (stopped()) return;
        return problem("boilerplate package not downloaded: " + *error);
    }
    if (stopped()) return;
    // Unpacked apart first, then placed into the project whole (over the entries there).
    auto result = unzipInto(package, unpacked, true);
    if (!result)
        return problem("boilerplate package not unpacked: " +
                       (result.opened ? result.error : std::string("the download is not a zip archive")));
    if (auto failed = BoilerplatePlacement(resolved(rootText), true).place(unpacked, [this] { return stopped(); })) {
        if (stopped()) return;
        return problem("boilerplate package not unpacked: " + *failed);
    }
    if (stopped()) return;
    auto config = std::make_shared<const ConfigValues>(p.config);
    relay([config](VantrelAPIHost& h) { h.saveConfigAndStartup(Config(*config)); });
}

// ---- Listing and pruning -------------------------------------------------------------------------

void OnlineVantrelAPI::listS3Files(const std::string& accessKey, const std::string& secret, const std::string& token,
                                   const std::string&, const Config& config, const std::string& amazonPrefix,
                                   const std::string& bucket) {
    auto store = storage(TransferKeys(accessKey, secret, token), true, "");
    const std::string rootText = config.snapshot()->root.value_or("");
    if (rootText.empty()) return;
    const fs::path root = resolved(rootText);
    // The prefix names a folder: the keys of "u1/shopping" are never those of "u1/shop".
    auto listed = store->listObjects(bucket, s3::folderPrefix(amazonPrefix));
    if (!listed) {
        logLine("storage listing failed: " + listed.error);
        return;
    }
    for (const auto& key : *listed.value) {
        if (key.empty() || key.back() == '/') continue;
        const auto relative = s3::keyInFolder(key, amazonPrefix);
        if (!relative) continue;
        auto inside = confinedRelative(*relative);
        if (!inside) continue;  // it maps outside the project: left alone
        std::error_code ec;
        if (fs::exists(fs::symlink_status(root / *inside, ec))) continue;
        if (auto error = store->deleteObject(bucket, key)) logLine("stored object not deleted: " + *error);
    }
}

}  // namespace vantrel
