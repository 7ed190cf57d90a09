// The link scanners and rewriters of DraventopParser (declared in core/DraventopParser.h).
#include <array>
#include <map>

#include "core/Config.h"
#include "core/DraventopParser.h"
#include "core/DraventopParserPatterns.h"
#include "core/Text.h"
#include "core/UtilitiesDetail.h"
#include "publish/LinkText.h"
#include "publish/UtilitiesLinks.h"

namespace vantrel {

namespace {

using utilities_detail::lowercased;

enum class L : size_t { Assets, Urls, HtmlPage, Html, Style, Count };

constexpr unsigned c = Regex::CaseInsensitive;

// Case-insensitive and nothing else, so "." never crosses a line end.
constexpr scanners::PatternSpec kLinkPatterns[] = {
    {R"((?<=['"(]).*?(?=['")]))", c},
    {R"((?<=['"]).*?(?=['"]))", c},
    {R"((?<=(href=|src=|action=)['"]).*?(?=['"]))", c},
    {R"((?<=['"]/).*?(?=['"]))", c},
    {R"((?<=['"\(]/).*?(?=['"\)]))", c},
};
static_assert(std::size(kLinkPatterns) == static_cast<size_t>(L::Count));

const Regex& pattern(L which) {
    static const std::vector<Regex> compiled = scanners::compileAll(kLinkPatterns);
    return compiled[static_cast<size_t>(which)];
}

std::vector<std::string> scan(const Regex& regex, std::string_view text) {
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
        text = links::replacingAll(text, open + "/" + value + close, open + rel + close);
    return text;
}

}  // namespace

std::vector<std::string> DraventopParser::getAssetsInFile(std::string_view text) { return scan(pattern(L::Assets), text); }
std::vector<std::string> DraventopParser::getUrls(std::string_view text) { return scan(pattern(L::Urls), text); }
std::vector<std::string> DraventopParser::getHtmlPageUrls(std::string_view text) {
    return scan(pattern(L::HtmlPage), text);
}
std::vector<std::string> DraventopParser::getHtmlUrls(std::string_view text) { return scan(pattern(L::Html), text); }
std::vector<std::string> DraventopParser::getStyleUrls(std::string_view text) { return scan(pattern(L::Style), text); }

std::vector<std::string> DraventopParser::getStandardUrls(std::string_view text, std::string_view rootAssets) {
    // The folder name is part of the pattern, so this one is compiled for each call.
    const std::string source = "(?<=[('\"]/" + std::string(rootAssets) + ").*?(?=[)'\"])";
    auto regex = Regex::make(source, Regex::CaseInsensitive);
    if (!regex) return {};
    return scan(*regex, text);
}

std::string DraventopParser::relativeStyle(std::string_view text, const std::string& parentFile,
                                           const ConfigValues& /*withConfig*/, const std::string& tempRoot,
                                           bool /*exportHtml*/) {
    const std::string base = folderOf(parentFile);
    std::string out(text);
    for (const auto& value : links::distinct(getStyleUrls(text))) {
        if (value.empty() || links::startsWith(value, "http") || value.front() == '/' ||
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
    std::string folder = links::startsWith(base, root) ? base.substr(root.size()) : base;
    if (!folder.empty() && folder.front() == '/') folder.erase(0, 1);

    const std::string projectRoot = withConfig.root.value_or("");
    const std::string defaultName = lowercased(withConfig.convertHtml.defaultt.value_or(""));
    std::map<std::string, bool> found;  // one project lookup per site path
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
        if (links::startsWith(lower, "http") || links::startsWith(lower, "//") || links::startsWith(lower, "#") ||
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
                out = links::replacingAll(out, std::string(attribute) + quote + value + quote,
                                          std::string(attribute) + quote + rel + quote);
    }
    return out;
}

}  // namespace vantrel
