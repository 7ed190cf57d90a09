// The link scanners and rewriters of DraventopParser (declared in core/DraventopParser.h).
#include <array>
#include <cstring>
#include <map>

#include "core/Ascii.h"
#include "core/Config.h"
#include "core/DraventopParser.h"
#include "core/Regex.h"
#include "core/Text.h"
#include "core/UtilitiesDetail.h"
#include "publish/LinkText.h"
#include "publish/UtilitiesLinks.h"

namespace vantrel {

namespace {

using utilities_detail::lowercased;

// The scanners' patterns, case-insensitive and nothing else, so "." never crosses a line end:
//   getAssetsInFile   (?<=['"(]).*?(?=['")])
//   getUrls           (?<=['"]).*?(?=['"])
//   getHtmlPageUrls   (?<=(href=|src=|action=)['"]).*?(?=['"])
//   getHtmlUrls       (?<=['"]/).*?(?=['"])
//   getStyleUrls      (?<=['"\(]/).*?(?=['"\)])
// A regular-expression engine tries the look-behind at every position, which made rewriting the
// pages of an export slow; each is written as one pass over the text with the same matches:
// a match starts where its opening marks end, runs to the first closing mark, and is dropped
// when a line end (LF, VT, FF, CR, NEL, LS, PS) comes first. The next search starts at the
// match's end, or one character further after an empty match.
struct Scan {
    bool (*opensAt)(std::string_view text, size_t start);  // the look-behind holds at `start`
    const char* closing;                                     // the characters of the look-ahead
};

bool isQuote(char c) { return c == '\'' || c == '"'; }

bool quoteBefore(std::string_view t, size_t s) { return s >= 1 && isQuote(t[s - 1]); }
bool quoteOrParenBefore(std::string_view t, size_t s) { return s >= 1 && (isQuote(t[s - 1]) || t[s - 1] == '('); }
bool quoteSlashBefore(std::string_view t, size_t s) { return s >= 2 && t[s - 1] == '/' && isQuote(t[s - 2]); }
bool quoteOrParenSlashBefore(std::string_view t, size_t s) {
    return s >= 2 && t[s - 1] == '/' && (isQuote(t[s - 2]) || t[s - 2] == '(');
}

// `word` (lower-case ASCII) ends at `end`, letter case ignored; "s" also matches the long s
// (U+017F), whose case folding is "s".
bool wordEndsAt(std::string_view t, size_t end, std::string_view word) {
    size_t at = end;
    for (size_t i = word.size(); i-- > 0;) {
        const char w = word[i];
        if (at >= 1 && ascii::toLower(t[at - 1]) == w) {
            --at;
        } else if (w == 's' && at >= 2 && t.substr(at - 2, 2) == "\xC5\xBF") {
            at -= 2;
        } else {
            return false;
        }
    }
    return true;
}

bool attributeQuoteBefore(std::string_view t, size_t s) {
    if (!quoteBefore(t, s)) return false;
    return wordEndsAt(t, s - 1, "href=") || wordEndsAt(t, s - 1, "src=") || wordEndsAt(t, s - 1, "action=");
}

// The length of a line end at `at` (0 when there is none).
size_t lineEndAt(std::string_view t, size_t at) {
    const auto c = static_cast<unsigned char>(t[at]);
    if (c >= 0x0A && c <= 0x0D) return 1;
    if (c == 0xC2 && at + 1 < t.size() && static_cast<unsigned char>(t[at + 1]) == 0x85) return 2;
    if (c == 0xE2 && at + 2 < t.size() && static_cast<unsigned char>(t[at + 1]) == 0x80 &&
        (static_cast<unsigned char>(t[at + 2]) == 0xA8 || static_cast<unsigned char>(t[at + 2]) == 0xA9))
        return 3;
    return 0;
}

std::vector<std::string> scan(const Scan& rule, std::string_view input) {
    // Ill-formed UTF-8 is read as the engine reads it, with U+FFFD in its place.
    std::string repaired;
    if (!text::isValidUtf8(input)) {
        repaired = text::replacingInvalidUtf8(input);
        input = repaired;
    }
    const std::string_view t = input;
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= t.size()) {
        // The next position where the opening marks end.
        size_t s = start;
        while (s <= t.size() && !rule.opensAt(t, s)) ++s;
        if (s > t.size()) break;
        // The first closing mark on the same line.
        size_t e = s;
        bool found = false;
        while (e < t.size()) {
            if (std::strchr(rule.closing, t[e]) && t[e] != '\0') {
                found = true;
                break;
            }
            if (lineEndAt(t, e)) break;
            ++e;
        }
        if (!found) {
            start = s + 1;
            continue;
        }
        out.emplace_back(t.substr(s, e - s));
        start = e > s ? e : e + 1;
    }
    return out;
}

constexpr Scan kAssets{quoteOrParenBefore, "'\")"};
constexpr Scan kUrls{quoteBefore, "'\""};
constexpr Scan kHtmlPage{attributeQuoteBefore, "'\""};
constexpr Scan kHtml{quoteSlashBefore, "'\""};
constexpr Scan kStyle{quoteOrParenSlashBefore, "'\")"};

std::vector<std::string> scanRegex(const Regex& regex, std::string_view text) {
    std::vector<std::string> out;
    Regex::Matcher matcher(regex, text);
    while (auto match = matcher.next()) out.push_back(match->text());
    return out;
}

bool hasExtension(std::string_view path) {
    return links::lastComponent(path).find('.') != std::string_view::npos;
}

std::string folderOf(const std::string& file) {
    const auto slash = file.rfind('/');
    if (slash == std::string::npos) return {};
    if (slash == 0) return "/";
    return file.substr(0, slash);
}

// "'/v'", "\"/v\"" and "(/v)" become the same marks around `rel`, in that order.
std::string replaceWrapped(std::string text, const std::string& value, const std::string& rel) {
    for (const auto& [open, close] : links::kWrappings)
        text = text::replacingAll(text, open + "/" + value + close, open + rel + close);
    return text;
}

}  // namespace

std::vector<std::string> DraventopParser::getAssetsInFile(std::string_view text) { return scan(kAssets, text); }
std::vector<std::string> DraventopParser::getUrls(std::string_view text) { return scan(kUrls, text); }
std::vector<std::string> DraventopParser::getHtmlPageUrls(std::string_view text) { return scan(kHtmlPage, text); }
std::vector<std::string> DraventopParser::getHtmlUrls(std::string_view text) { return scan(kHtml, text); }
std::vector<std::string> DraventopParser::getStyleUrls(std::string_view text) { return scan(kStyle, text); }

std::vector<std::string> DraventopParser::getStandardUrls(std::string_view text, std::string_view rootAssets) {
    // The folder name is part of the pattern, so this one is compiled for each call.
    const std::string source = "(?<=[('\"]/" + std::string(rootAssets) + ").*?(?=[)'\"])";
    auto regex = Regex::make(source, Regex::CaseInsensitive);
    if (!regex) return {};
    return scanRegex(*regex, text);
}

std::string DraventopParser::relativeStyle(std::string_view text, const std::string& parentFile,
                                           const ConfigValues& /*withConfig*/, const std::string& tempRoot,
                                           bool /*exportHtml*/) {
    const std::string base = folderOf(parentFile);
    std::string out(text);
    for (const auto& value : links::distinct(getStyleUrls(text))) {
        if (value.empty() || value.starts_with("http") || value.front() == '/' ||
            value.find(':') != std::string::npos)
            continue;
        const std::string rel = Utilities::convertString(text::joinPath(tempRoot, value), base);
        out = replaceWrapped(std::move(out), value, rel);
    }
    return out;
}

std::string DraventopParser::relativePageStyles(std::string_view text, const std::string& parentFile,
                                                const ConfigValues& /*withConfig*/, const std::string& andRoot) {
    const std::string base = folderOf(parentFile);
    std::string out(text);
    for (const auto& value : links::distinct(getHtmlUrls(text))) {
        if (value.empty() || value.front() == '/' || !hasExtension(value)) continue;
        const std::string rel = Utilities::convertString(text::joinPath(andRoot, value), base);
        out = replaceWrapped(std::move(out), value, rel);
    }
    return out;
}

std::string DraventopParser::relativePage(std::string_view text, const std::string& parentFile,
                                          const ConfigValues& withConfig, const std::string& andRoot,
                                          const std::map<std::string, std::string>& /*andPages*/,
                                          const ProjectFileList* projectFiles) {
    const std::string& extension = withConfig.convertHtml.extension;
    if (extension.empty()) return std::string(text);
    std::string d = lowercased(extension);
    if (d.size() > 1 && d.front() == '.') d.erase(0, 1);

    std::string root = andRoot;
    if (root.size() > 1 && root.back() == '/') root.pop_back();
    const std::string base = folderOf(parentFile);
    std::string folder = base.starts_with(root) ? base.substr(root.size()) : base;
    if (!folder.empty() && folder.front() == '/') folder.erase(0, 1);

    const std::string projectRoot = withConfig.root.value_or("");
    const std::string defaultName = lowercased(withConfig.convertHtml.defaultt.value_or(""));
    // One project lookup per site path: over a given walk for all the pages that use it.
    std::map<std::string, bool, std::less<>> lookedUp;
    auto& found = projectFiles ? projectFiles->found : lookedUp;
    auto inProject = [&](const std::string& sitePath) {
        auto it = found.find(sitePath);
        if (it != found.end()) return it->second;
        const bool hit = projectFiles ? !Utilities::findFileInProject(*projectFiles, sitePath).empty()
                                      : !Utilities::findFileInProject(projectRoot, sitePath).empty();
        found.emplace(sitePath, hit);
        return hit;
    };

    std::string out(text);
    for (const auto& value : links::distinct(getHtmlPageUrls(text))) {
        const std::string lower = lowercased(value);
        if (lower.starts_with("http") || lower.starts_with("//") || lower.starts_with("#") ||
            value.find(':') != std::string::npos)
            continue;
        std::string link = value, fragment, query;
        if (auto hash = link.find('#'); hash != std::string::npos) {
            fragment = link.substr(hash + 1);
            if (auto second = fragment.find('#'); second != std::string::npos) fragment.erase(second);
            link.erase(hash);
        }
        if (auto mark = link.find('?'); mark != std::string::npos) {
            query = link.substr(mark + 1);
            link.erase(mark);
        }
        if (link.empty()) continue;

        std::string sitePath;
        if (link == "/") sitePath = withConfig.templateDefaultPage;
        else if (link.front() == '/') sitePath = link.substr(1);
        else sitePath = folder.empty() ? link : folder + "/" + link;

        std::string target;
        if (hasExtension(sitePath)) {
            if (!inProject(sitePath)) continue;
            target = text::joinPath(root, sitePath);
        } else {
            while (!sitePath.empty() && sitePath.back() == '/') sitePath.pop_back();
            if (sitePath.empty()) continue;
            if (!defaultName.empty() && lowercased(links::lastComponent(sitePath)) != defaultName)
                sitePath += "/" + defaultName;
            target = text::joinPath(root, sitePath) + "." + d;
        }
        std::string rel = Utilities::convertString(target, base);
        if (!query.empty()) rel += "?" + query;
        if (!fragment.empty()) rel += "#" + fragment;
        for (const char* attribute : {"action=", "src=", "href="})
            for (const char* quote : {"'", "\""})
                out = text::replacingAll(out, std::string(attribute) + quote + value + quote,
                                          std::string(attribute) + quote + rel + quote);
    }
    return out;
}

}  // namespace vantrel
