/*
 * Resolves a relative path under a base folder as a case-insensitive file system would. The path
 * is first split and normalised lexically, then the exact path is tried, and only if it is absent
 * is each component matched, either by its exact name or under ICU default case folding. Every
 * result passes servableRealPath before it is returned.
 */
#include "platform/CaseFold.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "platform/ProjectBounds.h"

namespace vantrel {

namespace fs = std::filesystem;

std::string CaseFold::fold(std::string_view text) {
    auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    u.foldCase(U_FOLD_CASE_DEFAULT);
    std::string out;
    u.toUTF8String(out);
    return out;
}

bool CaseFold::equal(std::string_view a, std::string_view b) {
    // Byte-equal texts skip both conversions.
    return a == b || fold(a) == fold(b);
}

namespace {

// The components of `relative` after lexical normalisation; nothing when it leaves its base or
// names a hidden entry.
std::optional<std::vector<std::string>> components(std::string_view relative) {
    if (!relative.empty() && relative.front() == '/') return std::nullopt;
    std::vector<std::string> parts;
    size_t start = 0;
    // The `<=` lets the text after the last "/" be taken. For "a/b", the parts are "a" and "b",
    // and the loop stops once start is 4. An empty text gives no parts, so it resolves to `base`
    // itself.
    while (start <= relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string_view::npos) end = relative.size();
        std::string_view part = relative.substr(start, end - start);
        if (part == "..") {
            // A ".." with nothing to drop climbs above `base`, so "a/../.." gives nothing.
            if (parts.empty()) return std::nullopt;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            if (part.front() == '.') return std::nullopt;
            parts.emplace_back(part);
        }
        start = end + 1;
    }
    return parts;
}

bool present(const fs::path& p) {
    std::error_code ec;
    // An error while checking counts as absent.
    return fs::exists(p, ec);
}

// The path found, when its real path may be read as a project file.
std::optional<fs::path> servable(const fs::path& base, fs::path found) {
    if (!servableRealPath(base, found)) return std::nullopt;
    return found;
}

}  // namespace

std::optional<fs::path> CaseFold::resolve(const fs::path& base, std::string_view relative) {
    auto parts = components(relative);
    if (!parts) return std::nullopt;
    fs::path exact = base;
    for (const auto& part : *parts) exact /= part;
    if (present(exact)) return servable(base, std::move(exact));

    fs::path current = base;
    for (const auto& part : *parts) {
        fs::path direct = current / part;
        // A component's exact name wins over any folded match.
        if (present(direct)) {
            current = std::move(direct);
            continue;
        }
        std::error_code ec;
        fs::directory_iterator it(current, ec);
        if (ec) return std::nullopt;
        const std::string wanted = fold(part);
        std::optional<std::string> best;
        // An error partway through the listing ends it, and the matches seen so far still count.
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            std::string name = it->path().filename().string();
            if (fold(name) != wanted) continue;
            // The smallest name in byte order wins, whatever order the listing gives. With
            // "README" and "readme" both present, "Readme" resolves to "README", since 'R' sorts
            // before 'r'.
            if (!best || name < *best) best = std::move(name);
        }
        if (!best) return std::nullopt;
        current /= *best;
    }
    return servable(base, std::move(current));
}

}  // namespace vantrel
