#include "core/ProjectWrite.h"

#include <algorithm>

#include "core/CaseInsensitive.h"
#include "core/Json.h"

namespace vantrel::projectWrite {
namespace fs = std::filesystem;

namespace {

// More links in a row than this is a loop (the kernel's own limit).
constexpr int kMaxLinks = 40;

fs::path realFolder(const fs::path& folder) {
    std::error_code ec;
    fs::path real = fs::weakly_canonical(folder, ec);
    return ec ? folder : real;
}

// `path` is `root` or lies below it, on whole path components.
bool within(const fs::path& root, const fs::path& path) {
    auto r = root.begin();
    auto p = path.begin();
    for (; r != root.end(); ++r, ++p) {
        if (r->empty()) continue;  // the empty last part of a root written with a trailing "/"
        if (p == path.end() || *r != *p) return false;
    }
    return true;
}

bool strictlyWithin(const fs::path& root, const fs::path& path) { return within(root, path) && path != root; }

std::string quoted(const fs::path& path) { return "\"" + path.string() + "\""; }

}  // namespace

bool isSourceName(std::string_view name) {
    const std::string lower = asciiLowercased(std::string(name));
    for (const char* extension : {".sass", ".scss", ".less", ".styl", ".coffee"})
        if (lower.ends_with(extension)) return true;
    return lower.find(".van.css") != std::string::npos || lower.find(".van.js") != std::string::npos;
}

std::optional<fs::path> realTarget(const fs::path& path) {
    std::error_code ec;
    fs::path current = fs::absolute(path, ec);
    if (ec) current = path;
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        const fs::path name = current.filename();
        // A path that ends in "." or ".." names a folder: no file of that name is written.
        if (name.empty() || name == "." || name == "..") return realFolder(current);
        const fs::path folder = realFolder(current.parent_path());
        const fs::path here = folder / name;
        if (!fs::is_symlink(here, ec)) return here;
        const fs::path next = fs::read_symlink(here, ec);
        if (ec) return here;
        current = next.is_absolute() ? next : folder / next;
    }
    return std::nullopt;
}

std::optional<std::string> refusal(const fs::path& root, const fs::path& path, const fs::path& madeFrom) {
    const fs::path realRoot = realFolder(root);
    const auto target = realTarget(path);
    if (!target) return quoted(path) + " is a loop of links: it was not written";
    std::error_code ec;
    fs::path plain = fs::absolute(path, ec);
    if (ec) plain = path;
    // Where the path leads, when a link on the way takes it elsewhere.
    const bool linked = *target != plain.lexically_normal();
    const std::string leads = linked ? quoted(path) + " is a link to " + quoted(*target) : quoted(path);
    if (!strictlyWithin(realRoot, *target))
        return leads + ", which lies outside the project: it was not written";
    if (isSourceName(target->filename().string()))
        return leads + ", a file the project compiles from: it was not written";
    if (!madeFrom.empty()) {
        const auto origin = realTarget(madeFrom);
        if (origin && *origin == *target) return leads + ", the file it is made from: it was not written";
    }
    return std::nullopt;
}

bool write(const fs::path& root, const fs::path& path, std::string_view bytes, const fs::path& madeFrom,
           std::string* error) {
    if (auto refused = refusal(root, path, madeFrom)) {
        if (error) *error = *refused;
        return false;
    }
    // The rule's own resolution is the place written, so that the file checked is the file replaced.
    const auto target = realTarget(path);
    return json::writeFileAtomically(target ? *target : path, bytes, error);
}

bool folderInside(const fs::path& root, const fs::path& folder) {
    return within(realFolder(root), realFolder(folder));
}

}  // namespace vantrel::projectWrite
