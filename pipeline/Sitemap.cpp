/*
 * Builds the preview's page tree from the template folder and writes it as JSON. `tree` lists the
 * page files, leaves out converted-html, layouts and includes, strips each extension and hands the
 * path to `addNode`, which merges it one segment at a time into nested nodes. `reorderSitemap`
 * then puts "/index" first and sorts every level, and `toJson` writes the result out.
 * `buildSitemap` saves that text to models/_sitemap.json through the project write rules, and only
 * when the text differs from the file already there.
 */
#include "pipeline/Sitemap.h"

#include <algorithm>
#include <filesystem>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "core/Log.h"
#include "core/ProjectWrite.h"
#include "core/Text.h"
#include "core/Utilities.h"
#include "platform/CaseFold.h"

namespace vantrel {
namespace fs = std::filesystem;
namespace {

bool within(const std::string& path, const std::string& base) {
    // A base of "/" contains every absolute path; otherwise "/a" contains "/a" and "/a/b" but not
    // "/ab".
    return path == base || path.starts_with(base == "/" ? base : base + "/");
}

// The template folder, normalised and without a trailing "/"; nothing when it leaves the
// project, by its text or through a link.
std::optional<std::string> templateFolderOf(const ConfigValues& config) {
    const std::string root = config.root.value_or("");
    if (root.empty()) return std::nullopt;
    const std::string base(text::withoutTrailingSlashes(root));
    // Normalising removes "..": root "/p" with template directory "../x" gives "/x", which is not
    // within "/p", so nothing is returned.
    const std::string normal = fs::path(text::joinPath(base, config.templateDirectory)).lexically_normal().string();
    const std::string folder(text::withoutTrailingSlashes(normal));
    if (!within(folder, base)) return std::nullopt;
    std::error_code ec;
    // The root must exist to resolve; any error returns nothing.
    const fs::path realRoot = fs::canonical(root, ec);
    if (ec) return std::nullopt;
    // weakly_canonical resolves links in the part that exists, so a linked folder that points
    // outside fails the test even when its text stays inside.
    const fs::path realFolder = fs::weakly_canonical(folder, ec);
    if (ec || !within(realFolder.string(), realRoot.string())) return std::nullopt;
    return folder;
}

// True when the template folder holds a page for `relative` (no extension) with one of the page
// extensions, found as a case-insensitive file system would.
bool hasPage(const std::string& templateFolder, const std::string& relative) {
    // The first extension that resolves wins; the order only matters for speed.
    for (const char* extension : {".liquid", ".html", ".htm", ".haml"}) {
        if (CaseFold::resolve(templateFolder, relative + extension)) return true;
    }
    return false;
}

bool before(const SitemapNode& a, const SitemapNode& b) {
    // Two URLs can share a display name ("/a-b" and "/a_b" are both "A B"); the URL then settles
    // the order.
    if (a.name != b.name) return a.name < b.name;
    return a.url < b.url;
}

}  // namespace

std::string Sitemap::createName(std::string_view key) {
    // Dashes and underscores split words: "my-page_two" gives "My Page Two".
    std::string spaced = text::replacingInvalidUtf8(key);
    std::replace(spaced.begin(), spaced.end(), '-', ' ');
    std::replace(spaced.begin(), spaced.end(), '_', ' ');
    std::string out;
    size_t start = 0;
    // The `<=` bound makes the last word count, and empty words still add their space: "a--b"
    // traces to "A", then "A ", then "A  B".
    while (start <= spaced.size()) {
        size_t end = spaced.find(' ', start);
        if (end == std::string::npos) end = spaced.size();
        if (start > 0) out += ' ';
        const std::string word = spaced.substr(start, end - start);
        if (!word.empty()) {
            auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(word.data(), static_cast<int32_t>(word.size())));
            // The first code point may take two UTF-16 units, so its length is measured instead of
            // assumed to be 1.
            const int32_t firstLength = U16_LENGTH(unicode.char32At(0));
            icu::UnicodeString first(unicode, 0, firstLength), rest(unicode, firstLength);
            // The root locale applies no language-specific case rules.
            first.toUpper(icu::Locale::getRoot());
            rest.toLower(icu::Locale::getRoot());
            (first + rest).toUTF8String(out);
        }
        start = end + 1;
    }
    return out;
}

SitemapNode* Sitemap::nodesContains(SitemapNodes& nodes, std::string_view url) {
    for (auto& node : nodes)
        if (node.url == url) return &node;
    return nullptr;
}

void Sitemap::addNode(const std::string& pagePath, const std::string& templateFolder, SitemapNodes& nodes,
                      std::unordered_map<std::string, bool>* pages) {
    auto isDirectory = [&](const std::string& relative) {
        // Without `pages` each test touches the file system; with it, each path prefix is looked
        // up once for the whole tree, and later calls reuse the answer.
        if (!pages) return !hasPage(templateFolder, relative);
        auto found = pages->find(relative);
        if (found == pages->end()) found = pages->emplace(relative, hasPage(templateFolder, relative)).first;
        return !found->second;
    };

    std::string accumulated;  // the raw path, for the page test
    std::string url;          // the same as valid UTF-8
    SitemapNode fresh;        // the top-level node when the list has none for its URL yet
    SitemapNode* top = nullptr;
    SitemapNodes* current = nullptr;
    size_t start = 0;
    int depth = 0;
    // Empty pieces are skipped, so a leading "/" or a doubled "//" adds no node; `accumulated`
    // stays raw for the file test while `url` is valid UTF-8.
    while (start <= pagePath.size()) {
        size_t end = pagePath.find('/', start);
        if (end == std::string::npos) end = pagePath.size();
        const std::string piece = pagePath.substr(start, end - start);
        start = end + 1;
        if (piece.empty()) continue;
        accumulated += (accumulated.empty() ? "" : "/") + piece;
        const std::string key = text::replacingInvalidUtf8(piece);
        url += "/" + key;
        const bool directory = isDirectory(accumulated);
        // For "blog/post" with no blog page, the top node is {blog, "/blog", directory true}, and
        // "post" becomes its child at "/blog/post" with directory false.
        if (depth++ == 0) {
            top = nodesContains(nodes, url);
            if (!top) top = &fresh;
            // An existing top node has its fields rewritten by every path under it, so the latest
            // directory test is the one kept.
            top->key = key;
            top->name = createName(key);
            top->url = url;
            top->directory = directory;
            current = &top->children;
            continue;
        }
        SitemapNode* node = nodesContains(*current, url);
        if (!node) {
            // Only new nodes are appended; a node that already exists keeps the directory flag it
            // got when it was made.
            current->push_back(SitemapNode{key, createName(key), url, directory, {}});
            node = &current->back();
        }
        current = &node->children;
    }
    // `fresh` is appended only after the walk, so `nodes` is not resized while `top` points into
    // it.
    if (top == &fresh) nodes.push_back(std::move(fresh));
}

void Sitemap::orderAll(SitemapNodes& nodes) {
    for (auto& node : nodes) {
        if (node.children.empty()) continue;
        // The stable sort keeps equal entries in the order they were added.
        std::stable_sort(node.children.begin(), node.children.end(), before);
        orderAll(node.children);
    }
}

SitemapNodes Sitemap::reorderSitemap(SitemapNodes nodes) {
    SitemapNodes ordered;
    ordered.reserve(nodes.size());
    // Only a top-level "/index" is moved to the front; the other top-level nodes are sorted by
    // name and then URL.
    auto index = std::find_if(nodes.begin(), nodes.end(), [](const SitemapNode& n) { return n.url == "/index"; });
    if (index != nodes.end()) {
        ordered.push_back(std::move(*index));
        nodes.erase(index);
    }
    std::stable_sort(nodes.begin(), nodes.end(), before);
    for (auto& node : nodes) ordered.push_back(std::move(node));
    orderAll(ordered);
    return ordered;
}

ordered_json Sitemap::toJson(const SitemapNodes& nodes) {
    ordered_json list = ordered_json::array();
    for (const auto& node : nodes) {
        ordered_json entry = {{"key", node.key}, {"name", node.name}, {"url", node.url}, {"directory", node.directory}};
        // A node gets a "children" key only when it has children.
        if (!node.children.empty()) entry["children"] = toJson(node.children);
        list.push_back(std::move(entry));
    }
    return list;
}

ordered_json Sitemap::tree(const ConfigValues& config) {
    auto templateFolder = templateFolderOf(config);
    if (!templateFolder) return ordered_json::array();
    const std::string layouts = text::joinPath(*templateFolder, config.rootLayouts);
    const std::string includes = text::joinPath(*templateFolder, config.rootIncludes);
    std::string root = config.root.value_or("");
    // converted-html is looked for under the project root, not under the template folder.
    const std::string converted = text::joinPath(root, "converted-html") + "/";

    SitemapNodes nodes;
    std::unordered_map<std::string, bool> pages;
    for (const auto& file : Utilities::getAllFiles(*templateFolder, {"liquid", "html", "htm", "haml"})) {
        if (file.starts_with(converted) || file.starts_with(layouts) || file.starts_with(includes)) continue;
        // Every occurrence of the folder's text is removed: "/p/t/blog/post.html" gives
        // "/blog/post.html".
        std::string page = text::replacingAll(file, *templateFolder, "");
        const auto slash = page.rfind('/');
        const auto dot = page.rfind('.');
        // Only a dot after the last slash counts as an extension: "/v1.2/page" stays whole, and
        // "/blog/post.html" gives "/blog/post".
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) page.erase(dot);
        addNode(page, *templateFolder, nodes, &pages);
    }
    return toJson(reorderSitemap(std::move(nodes)));
}

Sitemap::Written Sitemap::buildSitemap(const ConfigValues& config, bool force) {
    Written result;
    // `force` writes the file even when the sitemap setting is off.
    if (!force && !config.sitemap) return result;
    const std::string root = config.root.value_or("");
    if (root.empty()) return result;
    const std::string text = json::pretty(tree(config));

    const std::string models = text::joinPath(root, "models");
    result.file = text::joinPath(models, "_sitemap.json");
    std::error_code ec;
    if (!fs::is_directory(models, ec)) {
        // The folder must lie inside the project before it is made.
        if (!projectWrite::folderInside(root, models)) {
            result.failure = "\"" + models + "\" leads outside the project: it was not made";
            return result;
        }
        // Made by the write rule's walk, so that a link put there meanwhile makes nothing outside.
        std::string error;
        if (!projectWrite::makeFolder(root, models, &error)) {
            result.failure = "the folder " + models + " could not be made: " + error;
            return result;
        }
    }
    // When the text is unchanged the file is not written: `written` stays false and `failure`
    // stays empty.
    if (fs::is_regular_file(result.file, ec) && Utilities::stringWithContentsOfFile(result.file) == text) return result;
    std::string error;
    // The write goes through the project's write rule, and any error it reports becomes the
    // result's failure.
    if (!projectWrite::write(root, result.file, text, {}, &error)) {
        result.failure = error;
        return result;
    }
    result.written = true;
    return result;
}

}  // namespace vantrel
