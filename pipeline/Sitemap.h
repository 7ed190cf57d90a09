#pragma once
// The site map: "models/_sitemap.json" under the project folder, the tree of the project's pages
// built from the template folder alone (one node per folder and per page), which pages read as
// `vantrel.sitemap`. Built on the pass thread while the pass holds the watcher's locks, so two
// site maps are never written at once; the file is replaced in one step, so a reader sees the
// old or the new one.
//
// The file is a JSON array of nodes {"key", "name", "url", "directory", "children"}: "key" the
// node's own path component without extension, "name" its display name, "url" "/" and its path
// below the template folder without extension, "directory" true when no template stands for the
// path itself, "children" the nodes one level down (absent when there are none).
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/Config.h"
#include "core/Json.h"

namespace vantrel {

struct SitemapNode {
    std::string key;
    std::string name;
    std::string url;
    bool directory = false;
    std::vector<SitemapNode> children;
};
using SitemapNodes = std::vector<SitemapNode>;

class Sitemap {
public:
    // What a build did with the file.
    struct Written {
        std::string file;                    // the site map's path ("" when nothing was built)
        bool written = false;                // the file was replaced
        std::optional<std::string> failure;  // why it could not be written (the earlier file stays)
    };
    // Builds the tree and writes it under the project's write rule (core/ProjectWrite.h), unless
    // the settings have the site map off and `force` is false (then nothing is touched, not even
    // models/). A file that cannot be written leaves the earlier one, and the result says why:
    // the caller files the issue. A tree equal to the file's is not written again, so that a
    // rebuild does not start another pass (and another reload) over models/.
    static Written buildSitemap(const ConfigValues& config, bool force);

    // The ordered tree of the project's templates, as the file holds it. A template folder that
    // is missing or lies outside the project gives an empty tree.
    static ordered_json tree(const ConfigValues& config);

    // Enters a page (its path below the template folder without extension, "/about/team") and
    // every folder above it. A folder or page node is a directory node unless the template folder
    // holds the path with ".liquid", ".html", ".htm" or ".haml" (found as a case-insensitive file
    // system would). The top-level node is rewritten at each visit; a deeper node found is left
    // as it is. `pages` remembers the page test per path for one build.
    static void addNode(const std::string& pagePath, const std::string& templateFolder, SitemapNodes& nodes,
                        std::unordered_map<std::string, bool>* pages = nullptr);
    // The first node whose "url" is exactly `url`; null when none is.
    static SitemapNode* nodesContains(SitemapNodes& nodes, std::string_view url);
    // "-" and "_" become blanks; each blank-separated word gets an upper-case first letter and
    // lower-case rest (Unicode case mapping). Invalid UTF-8 becomes U+FFFD.
    static std::string createName(std::string_view key);
    // "/index" first at the top level (only there), then the rest by "name" in byte order, ties
    // by "url"; every children list sorted the same way, depth first.
    static SitemapNodes reorderSitemap(SitemapNodes nodes);
    static void orderAll(SitemapNodes& nodes);
    // The nodes as JSON; a node without children has no "children" key.
    static ordered_json toJson(const SitemapNodes& nodes);
};

}  // namespace vantrel
