/*
 * Maps a raw request path to a file under a document root in stages. decodeRequestPath undoes
 * percent escapes, and resolveUnderRoot splits the decoded text on '/' and refuses dot-led parts
 * and a leading vantrel.json. isInsideRoot then checks that the normalised join stays under the
 * root, and servableRealPath has the final word on the real path.
 */
#include "platform/http/FilePaths.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/CaseInsensitive.h"
#include "core/Text.h"
#include "platform/ProjectBounds.h"

namespace vantrel::http {
namespace fs = std::filesystem;

std::optional<std::string> decodeRequestPath(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == '%') {
            // An escape needs two characters after its '%', so "%4" at the end of the input, or a
            // lone "%", refuses the whole path.
            if (i + 2 >= raw.size()) return std::nullopt;
            int hi = text::hexDigitValue(raw[i + 1]);
            int lo = text::hexDigitValue(raw[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            // Decoding comes before splitting, so an encoded '/' is later split on like a literal
            // one.
            c = static_cast<char>(hi * 16 + lo);
            i += 2;
        }
        if (c == '\0') return std::nullopt;
        out.push_back(c);
    }
    return out;
}

bool isInsideRoot(const fs::path& root, const fs::path& path) {
    fs::path r = root.lexically_normal();
    fs::path p = path.lexically_normal();
    // "a/b/" normalises with an empty last element; compare the named components only.
    auto named = [](const fs::path& x) {
        std::vector<fs::path> parts;
        for (const auto& part : x) {
            if (!part.empty()) parts.push_back(part);
        }
        return parts;
    };
    auto rp = named(r);
    auto pp = named(p);
    // A path with fewer named components than the root cannot be inside it; otherwise every root
    // component must match the path's leading ones, so "/site/../etc", normalised to "/etc", fails
    // for root "/site".
    if (pp.size() < rp.size()) return false;
    return std::equal(rp.begin(), rp.end(), pp.begin());
}

std::optional<fs::path> resolveUnderRoot(const fs::path& root, std::string_view rawPath) {
    auto decoded = decodeRequestPath(rawPath);
    if (!decoded) return std::nullopt;
    fs::path relative;
    bool first = true;
    std::string_view rest = *decoded;
    while (!rest.empty()) {
        auto slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        // Empty parts from "//" or a trailing slash are skipped. The '.' check catches ".", ".."
        // and hidden names, including those spelled with %2e, since they were decoded first.
        if (part.empty()) continue;
        if (part.front() == '.') return std::nullopt;
        if (first && equalsIgnoringCase(part, "vantrel.json")) return std::nullopt;
        first = false;
        relative /= std::string(part);
    }
    fs::path full = (root / relative).lexically_normal();
    if (!isInsideRoot(root, full)) return std::nullopt;
    // The text passed; now where it really leads, every symbolic link followed.
    return servableRealPath(root, full);
}

}  // namespace vantrel::http
