/*
 * Assembles a Liquid page into its layout. Raw sections are first protected so their braces are
 * not read as tags, then the page's blocks are collected by name and a layout file is chosen from
 * the page's layout line or the default in the settings. When that file exists, each block in the
 * layout takes the content of the page's block of the same name, or else keeps its own. With no
 * layout, the page's blocks are inlined where they stand. Failures return a marker text instead of
 * a page, and `Utilities::layout` builds only the layout line that goes before a page.
 */
#include "preview/PageAssembly.h"
#include "preview/PageUtilities.h"

#include <map>
#include <vector>

#include "core/Utilities.h"
#include "platform/CaseFold.h"
#include "core/DraventopParser.h"

namespace vantrel {

namespace {

constexpr std::string_view kNone = "none";

// The search resumes after the inserted text, so a `with` that contains `what` is not replaced
// again. An empty `what` would match at every position and never end, which is why it returns
// early.
void replaceEvery(std::string& text, std::string_view what, std::string_view with) {
    if (what.empty()) return;
    size_t at = 0;
    while ((at = text.find(what, at)) != std::string::npos) {
        text.replace(at, what.size(), with);
        at += with.size();
    }
}

// Only the first occurrence changes. Blocks with identical text would have the same name, and such
// pages are rejected before this runs.
void replaceFirst(std::string& text, std::string_view what, std::string_view with) {
    if (what.empty()) return;
    size_t at = text.find(what);
    if (at != std::string::npos) text.replace(at, what.size(), with);
}

// The default layout's name when it is a usable name (a non-empty text other than "none").
std::optional<std::string> usableDefaultLayout(const PageSettings& settings) {
    if (!settings.templateDefaultLayout) return std::nullopt;
    const auto& name = *settings.templateDefaultLayout;
    if (name.empty() || name == kNone) return std::nullopt;
    return name;
}

// `order` gives the replacement order and `byName` lets the page's blocks be found by the layout's
// block names.
struct Blocks {
    std::vector<std::string> order;            // block texts in page order
    std::map<std::string, std::string> byName;  // name → block text
    std::optional<std::string> duplicate;      // the first name seen twice
};

// Stops at the first repeated name and returns what it has so far with `duplicate` set, so callers
// must check `duplicate` before they use the rest.
Blocks collectBlocks(std::string_view text) {
    Blocks blocks;
    for (auto& block : DraventopParser::getBlocksForLiquid(text)) {
        std::string name = DraventopParser::getNameOfBlockForLiquid(block);
        if (blocks.byName.count(name)) {
            blocks.duplicate = name;
            return blocks;
        }
        blocks.byName.emplace(name, block);
        blocks.order.push_back(std::move(block));
    }
    return blocks;
}

}  // namespace

std::string protectRawSections(std::string_view text) {
    std::string out(text);
    // Every occurrence of each raw section's text anywhere in the page is replaced, not only the
    // one the parser found.
    for (auto& raw : DraventopParser::getRawForLiquid(text)) {
        std::string guarded = raw;
        replaceEvery(guarded, "{", kOpenBraceMark);
        replaceEvery(guarded, "}", kCloseBraceMark);
        replaceEvery(out, raw, guarded);
    }
    return out;
}

// Reverses the marks across the whole text, so any mark text the page already contained also
// becomes a brace.
std::string unprotectRawSections(std::string_view text) {
    std::string out(text);
    replaceEvery(out, kOpenBraceMark, "{");
    replaceEvery(out, kCloseBraceMark, "}");
    return out;
}

// If the page line is "none", "none" is returned with no layout line. If the line is not on the
// first line, the default is taken even when it is empty or "none". If the page gives no line, a
// usable default is taken, or else "layout". For example, no line with a default of "none" gives
// {% layout "layout" %}.
std::string Utilities::layout(std::string_view page, const std::filesystem::path& /*root*/,
                              const PageSettings& settings) {
    std::string n = DraventopParser::getLayoutPathForLiquid(page);
    if (n == kNone) return std::string(kNone);
    std::string name;
    if (n == kMarkerNotOnFirstLine) {
        name = settings.templateDefaultLayout.value_or("");
    } else if (!n.empty()) {
        name = n;
    } else {
        name = usableDefaultLayout(settings).value_or("layout");
    }
    return "{% layout \"" + name + "\" %}\n";
}

std::string Utilities::buildLiquidPage(std::string_view pageText, const std::filesystem::path& /*root*/,
                                       const PageSettings& settings) {
    // Protecting raw sections first keeps braces inside them from being taken for block or layout
    // tags.
    const std::string page = protectRawSections(pageText);

    Blocks pageBlocks = collectBlocks(page);
    // For example, two "header" blocks give "vantrelduplicateblockheader".
    if (pageBlocks.duplicate) return std::string(kMarkerDuplicateBlock) + *pageBlocks.duplicate;

    const std::string n = DraventopParser::getLayoutPathForLiquid(page);
    if (n == kMarkerNotOnFirstLine) return std::string(kMarkerNotOnFirstLine);

    std::optional<std::string> layoutFile;
    // A layout line of "none" still sets `layoutFile` to "none.liquid". That file is used if it
    // exists, and if it is missing the page is inlined with no not-found marker.
    if (!n.empty()) {
        layoutFile = n + ".liquid";
    } else if (auto fallback = usableDefaultLayout(settings)) {
        layoutFile = *fallback + ".liquid";
    }

    // A page that goes into a layout may hold only blocks, comments and Liquid tags. Any other
    // text that is not whitespace gives `kMarkerOnlyBlocks`.
    if (layoutFile && n != kNone) {
        std::string rest = DraventopParser::removeLiquidTagsForLiquid(
            DraventopParser::removeCommentsForLiquid(DraventopParser::removeBlocksForLiquid(page)));
        if (!deleteWhiteSpace(rest).empty()) return std::string(kMarkerOnlyBlocks);
    }

    if (layoutFile) {
        std::string relative = settings.templateDirectory + "/" + settings.rootLayouts + "/" + *layoutFile;
        auto found = CaseFold::resolve(settings.root, relative);
        std::error_code ec;
        if (found && std::filesystem::is_regular_file(*found, ec)) {
            // The layout is protected the same way, and duplicate block names in it fail the same
            // way.
            std::string layout = protectRawSections(Utilities::stringWithContentsOfFile(*found));
            Blocks layoutBlocks = collectBlocks(layout);
            if (layoutBlocks.duplicate) return std::string(kMarkerDuplicateBlock) + *layoutBlocks.duplicate;
            std::string filled = layout;
            // Page blocks the layout does not name are dropped. If the layout has "head" and
            // "body" and the page defines only "body", "head" keeps the layout's own content.
            for (const auto& block : layoutBlocks.order) {
                std::string name = DraventopParser::getNameOfBlockForLiquid(block);
                auto own = pageBlocks.byName.find(name);
                const std::string& source = own != pageBlocks.byName.end() ? own->second : block;
                replaceFirst(filled, block, DraventopParser::getContentOfBlockForLiquid(source));
            }
            // Braces are restored only after all block texts have been matched in their protected
            // form.
            return unprotectRawSections(filled);
        }
        // For example, a missing "main" layout gives "vantrelnotfoundmain.liquid".
        if (n != kNone) return std::string(kMarkerNotFound) + *layoutFile;
    }

    // No layout: each block is replaced by its content in place, and the "none" layout line is
    // stripped.
    std::string inlined = page;
    for (const auto& block : pageBlocks.order)
        replaceFirst(inlined, block, DraventopParser::getContentOfBlockForLiquid(block));
    return unprotectRawSections(DraventopParser::stripOutLayoutNone(inlined));
}

}  // namespace vantrel
