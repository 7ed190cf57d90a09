// The rewriters of the published copy (declared in core/DraventopParser.h).
#include <filesystem>

#include "core/Config.h"
#include "core/DraventopParser.h"
#include "core/Text.h"
#include "core/Utilities.h"
#include "core/UtilitiesDetail.h"
#include "publish/LinkText.h"
#include "publish/UtilitiesLinks.h"

namespace vantrel {

namespace {

using utilities_detail::lowercased;

bool containsIgnoringCase(std::string_view text, std::string_view what) {
    // Both sides are lowercased before the search, so "Asset_URL" matches "asset_url".
    return lowercased(text).find(lowercased(what)) != std::string::npos;
}

// The storage address of a project file: the root dropped once from the front.
std::string storageAddress(const std::string& path, const std::string& root, const std::string& base) {
    if (!root.empty() && path.rfind(root, 0) == 0) return base + path.substr(root.size());
    return path;
}

std::string rootOf(const ConfigValues& config) { return config.root.value_or(""); }

// The project file a reference names, through the walk made before when there is one.
std::string findFile(const std::string& root, std::string_view reference, const ProjectFileList* files) {
    // When a walk of the project was made before, the lookup uses it instead of searching the root
    // again.
    return files ? Utilities::findFileInProject(*files, reference) : Utilities::findFileInProject(root, reference);
}

// Every quoted or parenthesised form of `value` replaced by the same form of `with`.
std::string replaceWrapped(std::string text, const std::string& value, const std::string& with) {
    // Every occurrence of each wrapping in links::kWrappings is replaced, not only the first.
    for (const auto& [open, close] : links::kWrappings)
        text = text::replacingAll(text, open + value + close, open + with + close);
    return text;
}

}  // namespace

std::string DraventopParser::parseLiquidTagsInFile(std::string_view text, const ConfigValues& withConfig,
                                                   const std::string& andAmazon, const ProjectFileList* projectFiles) {
    const std::string root = rootOf(withConfig);
    std::string out(text);
    for (const auto& inner : getLiquidTags(text)) {
        // The braces are restored so that the exact tag can be found again in the output.
        const std::string tag = "{{" + inner + "}}";
        std::vector<std::string> names;
        const bool asset = containsIgnoringCase(tag, "asset_url");
        // The stylesheet_tag test comes before the script_tag test; tags without asset_url give no
        // names and are skipped.
        if (asset && containsIgnoringCase(tag, "stylesheet_tag")) names = getLiquidStyleTags(tag);
        else if (asset && containsIgnoringCase(tag, "script_tag")) names = getLiquidScriptTags(tag);
        else if (asset) names = getLiquidAssetTags(tag);
        if (names.empty()) continue;
        // When a tag gives several names, only the last one is looked up.
        const std::string& name = names.back();
        std::string found = findFile(root, name, projectFiles);
        if (found.empty()) continue;
        if (!containsIgnoringCase(links::lastComponent(found), ".min.")) {
            const std::string min = Utilities::getMinPath(found);
            std::error_code ec;
            // A file whose name lacks ".min." is swapped for its minified sibling when that exists
            // as a regular file; the error code turns failures into "absent" instead of
            // exceptions.
            if (min != found && std::filesystem::is_regular_file(min, ec)) found = min;
        }
        // The name is rewritten inside the tag first, then every copy of the whole tag in the
        // output.
        const std::string rewritten = text::replacingAll(tag, name, storageAddress(found, root, andAmazon));
        out = text::replacingAll(out, tag, rewritten);
    }
    return out;
}

std::string DraventopParser::parseAssetTagsInFile(std::string_view text, const ConfigValues&,
                                                  const std::string& andAmazon) {
    if (text.empty()) return "";
    // The searches run over the stripped text, while the replacements are made in the original
    // text.
    const std::string stripped = stripRawForLiquid(text);
    const std::string filter = "asset_url: '" + andAmazon + "'";
    std::string out(text);
    auto rewrite = [&](const std::vector<std::string>& inners) {
        for (const auto& inner : links::distinct(inners)) {
            if (!containsIgnoringCase(inner, "asset_url")) continue;
            const std::string changed = text::replacingAll(inner, "asset_url", filter);
            if (changed != inner) out = text::replacingAll(out, inner, changed);
        }
    };
    rewrite(getLiquidBlocks(stripped));
    rewrite(getLiquidTags(stripped));
    return out;
}

std::string DraventopParser::parseAssetsInFile(std::string_view text, const ConfigValues& withConfig,
                                               const std::string& andAmazon, const ProjectFileList* projectFiles) {
    const std::string root = rootOf(withConfig);
    std::string out(text);
    for (const auto& value : links::distinct(getAssetsInFile(text))) {
        // Empty values, values starting with "http", "//" or "../", and values without any dot are
        // left alone.
        if (value.empty() || value.rfind("http", 0) == 0 || value.rfind("//", 0) == 0 || value.rfind("../", 0) == 0 ||
            value.find('.') == std::string::npos)
            continue;
        const std::string found = findFile(root, value, projectFiles);
        if (found.empty()) continue;
        // Only quoted or parenthesised copies of the value are rewritten.
        out = replaceWrapped(std::move(out), value, storageAddress(found, root, andAmazon));
    }
    return out;
}

std::string DraventopParser::parseAssetsInString(std::string_view text, const ConfigValues& withConfig,
                                                 const std::string& andAmazon, const ProjectFileList* projectFiles) {
    // Strings get exactly the same rewriting as files.
    return parseAssetsInFile(text, withConfig, andAmazon, projectFiles);
}

std::string DraventopParser::jsLinks(std::string_view text, const std::string& amazon,
                                     const ConfigValues& withConfig, const ProjectFileList* projectFiles) {
    const std::string root = rootOf(withConfig);
    std::string out(text);
    for (const auto& value : links::distinct(getUrls(text))) {
        if (value.rfind("http", 0) == 0 || value.rfind("//", 0) == 0) continue;
        const std::string extension = text::extensionOf(value);
        // Values whose extension maps to "application/octet-stream" are skipped.
        if (extension.empty() || Utilities::MIMETypeForExtension(extension) == "application/octet-stream") continue;
        // Every "../" is removed for the lookup, so "../../img/a.png" searches for "img/a.png",
        // while the replacement still targets the original value.
        const std::string lookup = value.rfind("../", 0) == 0 ? text::replacingAll(value, "../", "") : value;
        const std::string found = findFile(root, lookup, projectFiles);
        if (found.empty()) continue;
        out = replaceWrapped(std::move(out), value, storageAddress(found, root, amazon));
    }
    return out;
}

}  // namespace vantrel
