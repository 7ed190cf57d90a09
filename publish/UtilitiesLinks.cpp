/*
 * Relative-path arithmetic and project-file lookup for page rewriting. components splits paths,
 * and convertString and upPrefix turn shared components or page depth into "../" steps. lookUp
 * picks the best match from a ProjectFileList, which listFiles fills by a recursive walk. The
 * lookups that take a folder walk it again on every call, while the ProjectFileList overload
 * answers from an earlier walk and caches each answer in its mutable `named` map. The link
 * rewriters take their URLs from DraventopParser::getHtmlUrls and replace them with
 * text::replacingAll, so a value is rewritten at every place it appears.
 */
#include "publish/UtilitiesLinks.h"

#include <filesystem>
#include <optional>
#include <set>

#include "core/DraventopParser.h"
#include "core/Text.h"
#include "core/Utilities.h"
#include "core/UtilitiesDetail.h"
#include "platform/ProjectBounds.h"
#include "publish/LinkText.h"

namespace fs = std::filesystem;

namespace vantrel {

namespace {

using utilities_detail::lowercased;

// Components as the paths are read here: "/a/b" gives "/", "a", "b"; empty parts drop out.
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> out;
    if (!path.empty() && path.front() == '/') out.push_back("/");
    size_t start = 0;
    // The `<=` lets the part after the final slash be taken. An empty path yields nothing, and
    // "a//b/" yields "a", "b".
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        if (slash > start) out.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return out;
}

std::string_view cutReference(std::string_view reference) {
    // The query is cut before the fragment: "a.css#x?y" loses "?y" and then "#x", leaving "a.css".
    if (auto q = reference.find('?'); q != std::string_view::npos) reference = reference.substr(0, q);
    if (auto h = reference.find('#'); h != std::string_view::npos) reference = reference.substr(0, h);
    return reference;
}

std::string stripExtension(std::string_view name) {
    const auto dot = name.rfind('.');
    // A dot at position 0 starts no extension: ".htaccess" stays whole, and "a.b.haml" gives
    // "a.b".
    if (dot == std::string_view::npos || dot == 0) return std::string(name);
    return std::string(name.substr(0, dot));
}

std::string lookUp(const ProjectFileList& files, std::string_view reference, bool templates) {
    reference = cutReference(reference);
    if (reference.empty()) return {};
    const std::string wanted = lowercased(reference);
    const std::string wantedName = lowercased(links::lastComponent(reference));
    // `best` equal to the size means no match yet. The scan keeps the longest matching path, and
    // of paths of equal length the first one met in walk order.
    size_t best = files.paths.size();
    for (size_t i = 0; i < files.paths.size(); ++i) {
        const std::string& lower = files.lowered[i];
        // The cheap length test comes first: a candidate no longer than the current best cannot
        // win, so the substring and name tests are skipped for it.
        if (best < files.paths.size() && lower.size() <= files.lowered[best].size()) continue;
        if (lower.find(wanted) == std::string::npos) continue;
        if (lower.find("/converted-html/") != std::string::npos) continue;
        if (!templates && lower.find("/collections/") != std::string::npos) continue;
        const std::string_view name = links::lastComponent(lower);
        // For templates only the candidate's extension drops, and the reference's own name is
        // compared whole. So "blog/post" matches ".../views/blog/post.haml", since "post.haml"
        // gives "post".
        if ((templates ? stripExtension(name) : std::string(name)) != wantedName) continue;
        best = i;
    }
    return best < files.paths.size() ? files.paths[best] : std::string();
}

// "../" once for each component of `rest` but the first and the last.
std::string upPrefix(std::string_view rest) {
    size_t count = 0;
    for (auto c : components(rest))
        if (c != "/") ++count;
    std::string prefix;
    // The loop starts at 2, so the first and last components add nothing. "/blog/2020/post.html"
    // counts "blog", "2020" and "post.html" (3) and gives one "../"; fewer than 3 components give
    // "".
    for (size_t i = 2; i < count; ++i) prefix += "../";
    return prefix;
}

// The walk of `listProjectFiles` below `folder`.
void listFiles(const fs::path& folder, const ProjectBounds& bounds, FolderTrail& trail, ProjectFileList& out) {
    // The folder is read fully before any entry is handled, so its iterator is closed before a
    // subfolder is walked.
    std::vector<fs::directory_entry> entries;
    std::error_code ec;
    for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
         it.increment(ec))
        entries.push_back(*it);
    // A listing error keeps the entries read so far and records the folder in `unlisted`.
    if (ec) out.unlisted.push_back(folder.string() + ": " + ec.message());
    for (const auto& entry : entries) {
        const fs::path& path = entry.path();
        const std::string name = path.filename().string();
        if (name.empty() || name.front() == '.') continue;
        std::error_code e;
        // entry.is_symlink looks at the link itself, while fs::status follows it. So a link to a
        // folder is walked as a folder, and a link to a file is listed as a regular file.
        const bool linked = entry.is_symlink(e);
        const auto status = fs::status(path, e);
        // A dangling link is the trail's business; any other failure hides what lies there.
        if (e && e != std::errc::no_such_file_or_directory) out.unlisted.push_back(path.string() + ": " + e.message());
        const bool isFolder = fs::is_directory(status);
        // take decides whether the entry may be walked. Only refused links are reported; a refused
        // plain entry just drops out. A folder that take accepted is handed back with leave once
        // its walk ends.
        if (!trail.take(bounds, path, linked, isFolder)) {
            if (linked) out.leftOut.push_back(path.string());
            continue;
        }
        if (isFolder) {
            listFiles(path, bounds, trail, out);
            trail.leave();
        } else if (fs::is_regular_file(status)) {
            out.paths.push_back(path.string());
        }
    }
}

}  // namespace

std::string Utilities::convertString(std::string_view path, std::string_view withPathRelativeTo) {
    const auto target = components(path);
    const auto base = components(withPathRelativeTo);
    size_t shared = 0;
    while (shared < target.size() && shared < base.size() && target[shared] == base[shared]) ++shared;
    std::string out;
    auto add = [&out](std::string_view part) {
        if (!out.empty()) out += '/';
        out += part;
    };
    for (size_t i = shared; i < base.size(); ++i) add("..");
    for (size_t i = shared; i < target.size(); ++i) add(target[i]);
    return out;
}

std::string Utilities::convertStringForExport(std::string_view path, std::string_view withPathRelativeTo,
                                              std::string_view root) {
    std::string r(root);
    // A root of just "/" keeps its slash. "/p/" becomes "/p", so "/p/img/a.png" from "/p/css" is
    // compared as "/img/a.png" from "/css" and gives "../img/a.png".
    if (r.size() > 1 && r.back() == '/') r.pop_back();
    return convertString(text::replacingAll(path, r, ""), text::replacingAll(withPathRelativeTo, r, ""));
}

ProjectFileList Utilities::listProjectFiles(const std::string& projectFolder) {
    ProjectFileList out;
    const std::string folder(text::withoutTrailingSlashes(projectFolder));
    // A folder name that is empty once its trailing slashes are dropped yields an empty list
    // without a walk.
    if (!folder.empty()) {
        const ProjectBounds bounds{fs::path(folder)};
        FolderTrail trail{fs::path(folder)};
        listFiles(fs::path(folder), bounds, trail, out);
    }
    out.lowered.reserve(out.paths.size());
    // `lowered` is filled after the walk, index for index with `paths`, because lookUp reads
    // files.lowered[i] beside files.paths[i].
    for (const auto& p : out.paths) out.lowered.push_back(lowercased(p));
    return out;
}

std::string Utilities::findFileInProject(const std::string& projectFolder, std::string_view path) {
    // An empty reference returns before the folder is walked. Every other call walks the whole
    // project again; the ProjectFileList overload avoids that.
    if (cutReference(path).empty()) return {};
    return lookUp(listProjectFiles(projectFolder), path, false);
}

std::string Utilities::findFileInProject(const ProjectFileList& projectFiles, std::string_view path) {
    // Answers are cached by the reference exactly as given, before any cutting, so "a.css?v=1" and
    // "a.css" are separate entries. An answer of "" is cached too.
    if (auto known = projectFiles.named.find(path); known != projectFiles.named.end()) return known->second;
    std::string found = lookUp(projectFiles, path, false);
    projectFiles.named.emplace(std::string(path), found);
    return found;
}

std::string Utilities::findTemplateInProject(const std::string& projectFolder, std::string_view path) {
    if (cutReference(path).empty()) return {};
    return lookUp(listProjectFiles(projectFolder), path, true);
}

std::string Utilities::linksRelative(std::string_view text, std::string_view directory, std::string_view page) {
    // Page "/site/blog/2020/post.html" with directory "/site" leaves "/blog/2020/post.html", which
    // gives a prefix of "../". The value "css/a.css" then becomes "../css/a.css".
    const std::string prefix = upPrefix(text::replacingAll(page, directory, ""));
    std::string out(text);
    for (const auto& value : links::distinct(DraventopParser::getHtmlUrls(text))) {
        if (!value.empty() && value.front() == '/') continue;
        const std::string rewritten = prefix + text::replacingAll(value, directory, "");
        // Only "/value" enclosed by one of the links::kWrappings pairs is replaced, so the same
        // path in running text stays as it is.
        for (const auto& [open, close] : links::kWrappings)
            out = text::replacingAll(out, open + ("/" + value) + close, open + rewritten + close);
    }
    return out;
}

std::string Utilities::styleLinksRelative(std::string_view text, std::string_view directory,
                                          std::string_view rootAssets, std::string_view page) {
    const std::string rest = text::replacingAll(text::replacingAll(page, directory, ""), rootAssets, "");
    const std::string prefix = upPrefix(rest);
    // The prefix is computed first, but a page with the extension "js", in any letter case,
    // returns its text untouched.
    if (lowercased(text::extensionOf(page)) == "js") return std::string(text);
    std::string out(text);
    for (const auto& value : links::distinct(DraventopParser::getHtmlUrls(text))) {
        if (value.empty() || value.front() == '/' || value.front() == '\\') continue;
        std::string rewritten = text::replacingAll(value, directory, "");
        // Page "/site/assets/css/x/main.css" with directory "/site" and rootAssets "/assets"
        // leaves "/css/x/main.css", which gives a prefix of "../". So "/img/a.png" becomes
        // "../img/a.png".
        rewritten = text::replacingAll(rewritten, std::string(rootAssets) + "/", "../");
        if (!rewritten.empty() && rewritten.front() == '/') rewritten.erase(0, 1);
        // Unlike linksRelative, every bare "/value" in the text is replaced, whether or not it is
        // wrapped.
        out = text::replacingAll(out, "/" + value, prefix + rewritten);
    }
    return out;
}

}  // namespace vantrel
