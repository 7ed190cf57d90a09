#pragma once
// Text scanners that find Liquid tags with regular expressions. Every operation is stateless
// and safe on any thread; a text without a match gives "", an empty list, or (content type
// only) nothing. The patterns are kept exactly as the page format has always read them, quirks
// included: some scanners do not let "." cross a line end, so a tag written across lines is
// missed on purpose.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

class DraventopParser {
public:
    // Raw sections "{% raw %}…{% endraw %}", whole.
    static std::vector<std::string> getRawForLiquid(std::string_view text);
    static std::string stripRawForLiquid(std::string_view text);

    // Blocks "{% block name %}…{% endblock %}", whole.
    static std::vector<std::string> getBlocksForLiquid(std::string_view text);
    static std::string removeBlocksForLiquid(std::string_view text);
    // The name inside the first block tag, trimmed; "" when none (or when it stands on a new line).
    static std::string getNameOfBlockForLiquid(std::string_view text);
    // The content between the first block tag and its endblock tag.
    static std::string getContentOfBlockForLiquid(std::string_view text);
    // Every block replaced by `replaceWith`, read as a replacement template ("$1" is the content).
    // `block` is not read. Names are matched by [A-Za-z1-9]*, so a name holding 0 is left alone.
    static std::string replaceBlockForLiquid(std::string_view text, std::string_view block,
                                             std::string_view replaceWith);

    static std::string removeCommentsForLiquid(std::string_view text);
    // Every "{%…%}" removed.
    static std::string removeLiquidTagsForLiquid(std::string_view text);
    // Every layout tag removed.
    static std::string stripOutLayoutNone(std::string_view text);
    // The page's layout name, "" without a layout tag, or "vantrelnotonfirstline" when the first
    // layout tag is not the page's first tag (model and contenttype tags aside).
    static std::string getLayoutPathForLiquid(std::string_view text);

    // Every quoted value of every model tag, quotes removed.
    static std::vector<std::string> getCustomModelPathForLiquid(std::string_view text);
    static std::string stripCustomModelPathForLiquid(std::string_view text);
    // The first contenttype tag's value; nothing when the page has none.
    static std::optional<std::string> getContentTypeForLiquid(std::string_view text);
    static std::string stripContentTypeForLiquid(std::string_view text);

    // Inner texts of all "{%…%}" tags and of all "{{…}}" outputs.
    static std::vector<std::string> getLiquidBlocks(std::string_view text);
    static std::vector<std::string> getLiquidTags(std::string_view text);
    // Asset names followed by `| asset_url | stylesheet_tag }}`, `| asset_url | script_tag }}`,
    // or `| asset_url }}` alone.
    static std::vector<std::string> getLiquidStyleTags(std::string_view text);
    static std::vector<std::string> getLiquidScriptTags(std::string_view text);
    static std::vector<std::string> getLiquidAssetTags(std::string_view text);
    // Every whole "{%…%}" tag on one line.
    static std::vector<std::string> getLiquidTagsForLiquid(std::string_view text);

    // Every whole include tag, and for one include tag the file it names ("nav" gives "nav.liquid").
    static std::vector<std::string> getPartialsForLiquid(std::string_view text);
    static std::string getPartialsPathForLiquid(std::string_view text);
};

// Trims Unicode white space and line ends from both ends of a UTF-8 text.
std::string trimWhiteSpace(std::string_view text);
// Deletes every Unicode white-space character and line end from a UTF-8 text.
std::string deleteWhiteSpace(std::string_view text);

}  // namespace vantrel
