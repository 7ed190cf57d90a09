/*
 * Prepares a project folder for upload to object storage, and reverses that preparation on a
 * downloaded copy. readPublishReply checks the service's reply and builds a PublishTarget from it.
 * PublishPreparation::run lists the stored keys, walks the project, renders views and stages
 * changed and new files into a fresh staging folder. It then deletes stored keys whose file is
 * gone, builds the collections archive and rewrites staged texts to point into the storage. run
 * fills seen with the stamp of each walked file, and a PushRecord passed back in as lastPushed
 * lets the next walk tell changes by stamp rather than by date.
 */
#include "publish/Publishing.h"

#include <openssl/crypto.h>
#include <sys/stat.h>

#include <set>

#include "core/Ascii.h"
#include "core/DraventopParser.h"
#include "core/Log.h"
#include "core/ProjectWrite.h"
#include "core/Text.h"
#include "core/Utilities.h"
#include "core/UtilitiesDetail.h"
#include "platform/ZipArchive.h"
#include "publish/LinkText.h"
#include "publish/UtilitiesLinks.h"
#include "platform/s3/S3.h"

namespace vantrel::publishing {
namespace fs = std::filesystem;
namespace {

using utilities_detail::lowercased;

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::optional<Date> modified(const fs::path& file) {
    struct stat st {};
    // A file that cannot be stat'ed has no date, and isModified then counts it as unmodified.
    if (::stat(file.c_str(), &st) != 0) return std::nullopt;
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                           std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

std::optional<PushedFile> pushedFileOf(const fs::path& file) { return fileStampOf(file.string()); }

// Modified: later than the threshold (the last push less 120 s); without a date, always.
bool isModified(const fs::path& file, const std::optional<Date>& threshold) {
    if (!threshold) return true;
    auto when = modified(file);
    // With a threshold set, a file whose date cannot be read counts as unmodified.
    return when && *when > *threshold;
}

std::optional<Date> thresholdOf(std::optional<Date> lastPush) {
    if (!lastPush) return std::nullopt;
    // A last push at time t gives t minus 120 s, so a file written 60 s before that push still
    // counts as modified.
    return *lastPush - std::chrono::seconds(120);
}

// The files below `folder`, hidden files and folders skipped, in walk order: the export's walk
// (Utilities::listProjectFiles), whose link rule every road that reads the project keeps. Each
// link it left out is logged.
std::vector<fs::path> walkFiles(const fs::path& folder) {
    const ProjectFileList walked = Utilities::listProjectFiles(folder.string());
    // The base has its trailing slashes removed so that each logged link is shown relative to the
    // project.
    const fs::path base(text::withoutTrailingSlashes(folder.string()));
    for (const auto& link : walked.leftOut)
        logLine("publish: left out " + fs::path(link).lexically_relative(base).string() +
                " (a link the project may not follow)");
    return {walked.paths.begin(), walked.paths.end()};
}

// The path relative to `root` (which ends with "/"): the root dropped once from the front.
std::string relativeTo(const std::string& path, const std::string& root) {
    // For example, "/p/a.md" under root "/p/" gives "a.md"; a path outside the root comes back
    // whole.
    return startsWith(path, root) ? path.substr(root.size()) : path;
}

std::string withSlash(std::string path) {
    // An empty path becomes "/".
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

bool skippedByFolder(const std::string& relative, const std::vector<std::string>& ignoreDirs) {
    // This is a text-prefix test, so "converted-htmlx/a" is skipped as well as "converted-html/a".
    return startsWith(relative, "converted-html") || Utilities::hasPrefixFromArray(relative, ignoreDirs);
}

// Replaces `what` by `with` ignoring case, every occurrence.
std::string replaceIgnoringCase(const std::string& text, const std::string& what, const std::string& with) {
    // Matches are found in lowercased copies, while the kept pieces come from the original text,
    // so the case outside each match survives. For example, ("A.HTML.liquid", ".html.", ".") gives
    // "A.liquid".
    const std::string lower = lowercased(text), lowerWhat = lowercased(what);
    std::string out;
    size_t at = 0;
    for (size_t found; (found = lower.find(lowerWhat, at)) != std::string::npos; at = found + what.size())
        out += text.substr(at, found - at) + with;
    return out + text.substr(at);
}

// The default page and the includes and layouts folders below `base` (the root or the staging
// folder, ending with "/"), compared ignoring case.
struct TemplateTests {
    std::string defaultPage, includes, layouts;
    // With base "/p/", template directory "site" and default page "index", the default page is
    // "/p/site/index.liquid" and includes is "/p/site/includes".
    TemplateTests(const std::string& base, const ConfigValues& c) {
        const std::string templates = text::joinPath(base, c.templateDirectory);
        defaultPage = lowercased(text::joinPath(templates, c.templateDefaultPage + ".liquid"));
        includes = lowercased(text::joinPath(templates, "includes"));
        layouts = lowercased(text::joinPath(templates, "layouts"));
    }
    bool isPageFile(const std::string& path) const {
        const std::string lower = lowercased(path);
        // Includes and layouts are text prefixes, so a sibling named "includesX" also counts as a
        // non-page.
        return lower != defaultPage && !startsWith(lower, includes) && !startsWith(lower, layouts);
    }
};

bool copyFile(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::create_directories(to.parent_path(), ec);
    // Errors from creating folders are ignored, and the copy's own result decides success.
    return fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
}

}  // namespace

PublishTarget::~PublishTarget() {
    // The secret key and token characters are overwritten before the strings release their memory.
    OPENSSL_cleanse(secretKey.data(), secretKey.size());
    OPENSSL_cleanse(token.data(), token.size());
}

// The prefix is joined without a check for a trailing slash, so a prefix already ending in "/"
// yields a doubled slash before the final one.
std::string PublishTarget::assetBase() const { return amazonUrl + "/" + bucket + "/" + prefix + "/"; }

bool isSafeProjectId(std::string_view id) {
    // The id must be 1 to 64 characters, each alphanumeric, "_" or "-".
    if (id.empty() || id.size() > 64) return false;
    for (char c : id)
        if (!ascii::isAlnum(c) && c != '_' && c != '-') return false;
    return true;
}

bool isSafePrefix(std::string_view prefix) {
    // One trailing slash is dropped. Then every "/"-separated part must be non-empty, must not be
    // "." or "..", and may use only alphanumerics, "_", "." and "-". So "u1/shop/" passes, while
    // "/u1", "u1//x" and "u1/../x" fail.
    if (endsWith(prefix, "/")) prefix.remove_suffix(1);
    if (prefix.empty()) return false;
    size_t start = 0;
    while (start <= prefix.size()) {
        size_t end = prefix.find('/', start);
        if (end == std::string_view::npos) end = prefix.size();
        std::string_view part = prefix.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        for (char c : part)
            if (!ascii::isAlnum(c) && c != '_' && c != '.' && c != '-') return false;
        start = end + 1;
    }
    return true;
}

std::variant<PublishTarget, std::string> readPublishReply(const ordered_json& reply,
                                                          const std::optional<std::string>& publishedId) {
    PublishTarget t;
    // An empty string counts as missing, so a reply whose fields are present but blank is refused.
    auto text = [&](const char* key) -> std::optional<std::string> {
        auto v = json::stringAt(reply, key);
        if (v && v->empty()) return std::nullopt;
        return v;
    };
    auto url = text("AmazonUrl"), prefix = text("AmazonPrefix"), bucket = text("AmazonBucket"),
         access = text("AccessKeyId"), secret = text("SecretAccessKey"), token = text("Token");
    if (!url || !prefix || !bucket || !access || !secret || !token) return std::string("Publish issue");
    // A non-empty id the caller already holds wins over the reply's "Id".
    t.id = publishedId && !publishedId->empty() ? *publishedId : json::stringAt(reply, "Id").value_or("");
    if (!isSafeProjectId(t.id)) return std::string("Publish issue: invalid project id");
    if (!isSafePrefix(*prefix)) return std::string("Publish issue: invalid storage prefix");
    t.amazonUrl = *url;
    t.prefix = *prefix;
    t.bucket = *bucket;
    t.accessKey = *access;
    t.secretKey = *secret;
    t.token = *token;
    t.lastPushed = json::stringAt(reply, "LastPushDateTime").value_or("");
    // A reply with no "LastPushDateTime" leaves lastPush unset, and every file then counts as
    // modified.
    if (!t.lastPushed.empty()) t.lastPush = Utilities::dateFromJsonDate(t.lastPushed);
    return t;
}

std::string pushRecordText(const PushRecord& record) {
    ordered_json files = ordered_json::object();
    for (const auto& [path, file] : record)
        files[path] = ordered_json::array({file.modifiedNs, file.size, file.device, file.inode});
    return ordered_json({{"files", files}}).dump();
}

std::optional<PushRecord> pushRecordFromText(std::string_view text) {
    auto parsed = json::parse(std::string(text));
    if (!parsed.value) return std::nullopt;
    return pushRecordFrom(*parsed.value);
}

std::optional<PushRecord> pushRecordFrom(const ordered_json& value) {
    if (!value.is_object()) return std::nullopt;
    const auto files = value.find("files");
    if (files == value.end() || !files->is_object()) return std::nullopt;
    PushRecord record;
    for (const auto& [path, file] : files->items()) {
        // One malformed entry refuses the whole record rather than dropping that entry.
        if (!file.is_array() || file.size() != 4) return std::nullopt;
        for (const auto& part : file)
            if (!part.is_number_integer()) return std::nullopt;
        record[path] = PushedFile{file[0].get<std::int64_t>(), file[1].get<std::int64_t>(),
                                  file[2].get<std::uint64_t>(), file[3].get<std::uint64_t>()};
    }
    return record;
}

int countNewFilesSince(const fs::path& project, std::optional<Date> since, const std::vector<std::string>& ignoreDirs) {
    const std::string root = withSlash(project.string());
    const auto threshold = thresholdOf(since);
    int count = 0;
    for (const auto& file : walkFiles(project)) {
        const std::string relative = relativeTo(file.string(), root);
        // Any relative path that starts with the text "collections" is left out of the count.
        if (skippedByFolder(relative, ignoreDirs) || startsWith(relative, "collections")) continue;
        if (isModified(file, threshold)) ++count;
    }
    return count;
}

std::optional<fs::path> localPathOfKey(const std::string& key, const std::string& prefix, const fs::path& root) {
    auto rest = s3::keyInFolder(key, prefix);
    if (!rest) return std::nullopt;
    // The collection store names its entries from the project's root ("/posts/hello.md"); a stored
    // key with an empty name inside the folder ("u1/shop//x") is nobody's file and is left alone.
    if (prefix.empty() && rest->starts_with("/")) rest->erase(0, 1);
    if (rest->empty()) return std::nullopt;
    auto relative = confinedRelative(*rest);
    if (!relative) return std::nullopt;
    return root / *relative;
}

// The storage client and renderer are held by reference and must outlive the preparation.
PublishPreparation::PublishPreparation(s3::S3& storage, ViewRenderer& views, std::function<bool()> stopped)
    : storage_(storage), views_(views), stopped_(std::move(stopped)) {}

Prepared PublishPreparation::run(const PreparationInput& in) {
    // Members filled by an earlier run are cleared, so deletedKeys, stagedFiles, seen and times
    // describe only this run.
    deletedKeys.clear();
    stagedFiles.clear();
    seen.clear();
    times = {};
    using Clock = std::chrono::steady_clock;
    auto mark = Clock::now();
    // Adds the time since the last mark to `stage`.
    auto lap = [&mark](double& stage) {
        const auto now = Clock::now();
        stage += std::chrono::duration<double>(now - mark).count();
        mark = now;
    };
    const ConfigValues& config = in.config;
    // An absent root becomes "/".
    const std::string root = withSlash(config.root.value_or(""));
    const fs::path project = root;
    const PublishTarget& target = in.target;
    const std::string& prefix = target.prefix;
    const auto threshold = thresholdOf(target.lastPush);
    std::error_code ec;

    // 3. A fresh staging folder.
    fs::remove_all(in.staging, ec);
    fs::create_directories(in.staging, ec);
    lap(times.clearing);

    // 4. The stored keys of the project's folder (the listing follows continuation; a failed one
    // leaves none). A key of another folder that shares the prefix's text is never the project's.
    std::vector<std::string> storedKeys;
    // A failed listing leaves storedKeys empty, so every walked file is treated as new and no key
    // is pruned.
    if (auto listed = storage_.listObjects(target.bucket, s3::folderPrefix(prefix)))
        for (const auto& key : *listed.value)
            if (!endsWith(key, "/") && s3::keyInFolder(key, prefix)) storedKeys.push_back(key);
    const std::set<std::string> stored(storedKeys.begin(), storedKeys.end());
    lap(times.listing);
    if (stopped()) return Prepared::Stopped;

    // 5. The walk: views rendered, other files sorted into changed and new.
    const std::string templates = text::joinPath(root, config.templateDirectory);
    const std::string templatePrefix = lowercased(text::joinPath(prefix, config.templateDirectory));
    const std::string skipIncludes = text::joinPath(templatePrefix, "includes");
    const std::string skipLayouts = text::joinPath(templatePrefix, "layouts");
    std::vector<fs::path> changed, added;
    bool rendered = false;
    for (const auto& file : walkFiles(project)) {
        if (stopped()) return Prepared::Stopped;
        const std::string path = file.string();
        const std::string relative = relativeTo(path, root);
        if (skippedByFolder(relative, config.ignoreDirs)) continue;
        const std::string key = text::joinPath(prefix, relative);
        const auto now = pushedFileOf(file);
        // The stamp of every walked file is recorded, views included, even when the file is not
        // staged.
        if (now) seen[relative] = *now;
        // Any key whose last component ends in "haml", in any case, is taken as a view: it is
        // rendered, never copied. Each view is rendered on every run whatever its date, so a
        // single non-empty render rules out NothingToDo.
        if (endsWith(lowercased(std::string(links::lastComponent(key))), "haml")) {
            const std::string lowerKey = lowercased(key);
            if (startsWith(lowerKey, skipIncludes) || startsWith(lowerKey, skipLayouts)) continue;
            // For example, templates "/p/site" and path "/p/site/about.haml" give view path
            // "/about.haml", url "/about" and view file "about.haml". The output then goes to
            // "site/about.html" in staging.
            const std::string viewPath = startsWith(path, templates) ? path.substr(templates.size()) : path;
            const std::string extension = text::extensionOf(viewPath);
            if (extension.empty()) continue;
            const std::string url = viewPath.substr(0, viewPath.size() - extension.size() - 1);
            if (url.empty()) continue;
            const std::string viewFile = viewPath.size() > 1 && viewPath.front() == '/' ? viewPath.substr(1) : viewPath;
            lap(times.walk);
            auto output = views_.render(viewFile, url);
            lap(times.renders);
            ++times.views;
            if (!output || output->empty()) continue;
            auto relativeOut = confinedRelative(text::joinPath(config.templateDirectory, url.substr(url.front() == '/')) + ".html");
            if (!relativeOut) continue;
            fs::create_directories((in.staging / *relativeOut).parent_path(), ec);
            if (json::writeFileAtomically(in.staging / *relativeOut, *output)) {
                rendered = true;
                stagedFiles.push_back(relativeOut->string());
            }
            continue;
        }
        if (stored.count(key)) {
            // As the last push from here saw it: any difference is a change. Else the dates.
            const auto pushed = in.lastPushed ? in.lastPushed->find(relative) : PushRecord::const_iterator();
            const bool recorded = in.lastPushed && pushed != in.lastPushed->end();
            // A recorded file changes when it now has no stamp or a different one. A file without
            // a record falls back to the date test.
            if (recorded ? !now || *now != pushed->second : isModified(file, threshold)) changed.push_back(file);
        } else {
            added.push_back(file);
        }
    }

    lap(times.walk);

    // 6. A modified collection entry.
    const fs::path storeFile = project / "collections" / ".cache" / "processed.json";
    const bool hasStore = fs::exists(storeFile, ec);
    ordered_json store = ordered_json::object();
    if (hasStore) {
        auto parsed = json::parse(Utilities::stringWithContentsOfFile(storeFile));
        if (parsed.value && parsed.value->is_object()) store = *parsed.value;
    }
    auto entryModified = [&](const std::string& key) {
        // Store keys are paths from the project root such as "/posts/hello.md", so they are mapped
        // with an empty prefix.
        auto local = localPathOfKey(key, "", project);
        return local && fs::exists(*local, ec) && isModified(*local, threshold);
    };
    bool collectionsChanged = false;
    for (const auto& [key, entry] : store.items())
        if (entryModified(key)) collectionsChanged = true;

    lap(times.collections);

    // 7. Nothing to do.
    if (!rendered && !collectionsChanged && changed.empty() && added.empty()) return Prepared::NothingToDo;
    if (stopped()) return Prepared::Stopped;

    // 8. Pruning: stored keys whose project file is gone.
    const TemplateTests rootTests(root, config);
    for (const auto& key : storedKeys) {
        auto local = localPathOfKey(key, prefix, project);
        if (!local) continue;  // a key that would leave the project is left alone
        std::string path = local->string();
        // Changed Liquid pages are stored with ".html." or ".htm." removed. A stored
        // "site/page.liquid" is therefore kept when "site/page.html.liquid" or
        // "site/page.htm.liquid" exists in the project.
        if (endsWith(lowercased(path), ".liquid") && rootTests.isPageFile(path) && !fs::exists(path, ec)) {
            path = replaceIgnoringCase(path, ".liquid", ".html.liquid");
            if (!fs::exists(path, ec)) path = replaceIgnoringCase(path, ".html.liquid", ".htm.liquid");
        }
        if (!fs::exists(path, ec)) deletedKeys.push_back(key);
    }
    for (const auto& key : deletedKeys) {
        if (stopped()) return Prepared::Stopped;
        // Deletion happens before any staging, so a run stopped after this point has already
        // removed those keys.
        storage_.deleteObject(target.bucket, key);  // failures are ignored
    }
    lap(times.pruning);

    // 9-10. The copies: changed Liquid pages lose ".html." or ".htm."; new files keep their names.
    const std::string stagingRoot = withSlash(in.staging.string());
    const TemplateTests stagingTests(stagingRoot, config);
    auto stage = [&](const fs::path& file, bool rename) {
        const std::string path = file.string();
        // Files under any "converted-html" folder are skipped, as are files whose size cannot be
        // read or exceeds kLargestStagedFile.
        if (path.find("/converted-html/") != std::string::npos) return;
        auto size = fs::file_size(file, ec);
        if (ec || size > kLargestStagedFile) return;
        const std::string relative = relativeTo(path, root);
        std::string destination = text::joinPath(stagingRoot, relative);
        if (rename && lowercased(text::extensionOf(destination)) == "liquid" && stagingTests.isPageFile(destination)) {
            // The destination always contains "/", because stagingRoot ends with one.
            const size_t slash = destination.rfind('/') + 1;
            std::string name = destination.substr(slash);
            // For example, "page.html.liquid" becomes "page.liquid". Only changed files get this
            // rename.
            name = replaceIgnoringCase(replaceIgnoringCase(name, ".html.", "."), ".htm.", ".");
            destination = destination.substr(0, slash) + name;
        }
        if (copyFile(file, destination)) stagedFiles.push_back(relativeTo(destination, stagingRoot));
    };
    for (const auto& file : changed) stage(file, true);
    for (const auto& file : added) stage(file, false);
    lap(times.copies);
    if (stopped()) return Prepared::Stopped;

    // 11-12. The collections archive, whenever the store exists. One walk of the project serves
    // every lookup of the archive and of the rewriting.
    const std::string base = target.assetBase();
    // The walk runs over the project root, not staging, so asset lookups see the project's own
    // files.
    const ProjectFileList projectFiles = Utilities::listProjectFiles(root);
    if (hasStore) {
        ordered_json insert = ordered_json::array(), ignore = ordered_json::array();
        for (const auto& [key, entry] : store.items()) {
            // A modified entry is uploaded with Title from Meta's title, a Body rewritten for the
            // storage and FlatMeta rows. An unmodified entry only adds its lowercased Url to the
            // ignore list.
            if (entryModified(key)) {
                ordered_json copy = entry;
                const ordered_json meta = entry.is_object() && entry.contains("Meta") ? entry["Meta"] : ordered_json();
                if (meta.is_object()) {
                    if (meta.contains("title") && !meta["title"].is_null()) copy["Title"] = meta["title"];
                    if (auto body = json::stringAt(meta, "body")) {
                        const std::string placed =
                            text::replacingAll(*body, "/_vantrel_placeholder/", in.placeholderBase);
                        copy["Body"] = DraventopParser::parseAssetsInString(placed, config, base, &projectFiles);
                    }
                    const ordered_json entryPrefix = entry.contains("Prefix") ? entry["Prefix"] : ordered_json();
                    ordered_json flat = ordered_json::array();
                    for (const auto& [name, value] : meta.items()) {
                        auto item = [&](const ordered_json& v) {
                            flat.push_back({{"Name", name}, {"Value", v}, {"Prefix", entryPrefix}, {"ProjectId", nullptr}});
                        };
                        // An array value gives one FlatMeta row per element, each with the same
                        // name and the entry's Prefix.
                        if (value.is_array()) for (const auto& v : value) item(v);
                        else item(value);
                    }
                    copy["FlatMeta"] = flat;
                }
                insert.push_back(copy);
            } else if (entry.is_object() && entry.contains("Url") && entry["Url"].is_string()) {
                ignore.push_back(lowercased(entry["Url"].get<std::string>()));
            }
        }
        const ordered_json upload = {{"insert", insert}, {"ignore", ignore}};
        // The archive holds one file, collections.json, with the insert and ignore lists. Only a
        // zip that was written is staged.
        if (zipOneFile(in.staging / "collections.zip", "collections.json", json::dump(upload)))
            stagedFiles.push_back("collections.zip");
    }
    lap(times.archive);

    // 13. The staged texts point into the storage.
    for (const auto& file : walkFiles(in.staging)) {
        if (stopped()) return Prepared::Stopped;
        const std::string extension = lowercased(text::extensionOf(file.string()));
        // Only text files are rewritten; the zip and other binaries are left as copied.
        if (extension != "css" && extension != "js" && extension != "json" && extension != "liquid" &&
            extension != "html" && extension != "htm")
            continue;
        std::string textOf = Utilities::stringWithContentsOfFile(file);
        if (textOf.empty()) continue;
        ++times.texts;
        const std::string original = textOf;
        if (extension == "liquid") {
            // Liquid pages get their liquid tags and asset tags rewritten, then also pass the
            // asset rewriting shared with HTML.
            textOf = DraventopParser::parseLiquidTagsInFile(textOf, config, base, &projectFiles);
            textOf = DraventopParser::parseAssetTagsInFile(textOf, config, prefix);
        }
        if (extension == "liquid" || extension == "html" || extension == "htm")
            textOf = DraventopParser::parseAssetsInFile(textOf, config, base, &projectFiles);
        if (extension == "css")
            textOf = DraventopParser::relativeStyle(textOf, file.string(), config, in.staging.string(), false);
        // A file named "vantrel.json" keeps its links unchanged.
        if ((extension == "js" || extension == "json") && file.filename() != "vantrel.json")
            textOf = DraventopParser::jsLinks(textOf, base, config, &projectFiles);
        // The staging folder is a private one of ours, holding copies: written as it is.
        if (textOf != original) json::writeFileAtomically(file, textOf);
    }
    lap(times.rewriting);

    // A staging folder left without files would never report its end.
    if (walkFiles(in.staging).empty()) return Prepared::NothingToDo;
    return Prepared::Staged;
}

void undoPublishRewriting(const fs::path& folder, const std::string& publishedAddress, const std::string& prefix) {
    std::string filterPrefix = prefix;
    if (endsWith(filterPrefix, "/")) filterPrefix.pop_back();
    // For example, prefix "u1/shop/" gives the filter "| asset_url: 'u1/shop'", which is turned
    // back into a plain "| asset_url".
    const std::string filter = "| asset_url: '" + filterPrefix + "'";
    for (const auto& file : walkFiles(folder)) {
        const std::string extension = lowercased(text::extensionOf(file.string()));
        // The extensions differ from run's rewriting: HAML is included here, while CSS and JS are
        // left alone.
        if (extension != "haml" && extension != "json" && extension != "liquid" && extension != "html" &&
            extension != "htm")
            continue;
        std::string textOf = Utilities::stringWithContentsOfFile(file);
        if (textOf.empty()) continue;
        const std::string original = textOf;
        textOf = text::replacingAll(textOf, publishedAddress, "/");
        textOf = text::replacingAll(textOf, filter, "| asset_url");
        // The downloaded project is a project: its pages are rewritten under its write rule.
        std::string error;
        // A write failure is logged and the next file is still processed, so the undo can end
        // partly applied.
        if (textOf != original && !projectWrite::write(folder, file, textOf, {}, &error))
            logLine("publish download: " + error);
    }
}

}  // namespace vantrel::publishing
