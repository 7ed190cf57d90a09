/*
 * Implements the Liquid scanners and the two Unicode white-space helpers. The simple scanners run
 * a pattern from kPatterns, compiled once on first use and indexed by `P`. The tag scanners whose
 * patterns have a lazy middle instead give two `Shape`s to the one-pass `scanners::tagSpans`, then
 * copy or cut its spans from the scanned text. Quoted values come from the Quoted pattern with
 * every quote dropped. The white-space helpers step through UTF-8 one code point at a time with
 * ICU and slice the original bytes.
 */
#include "core/DraventopParser.h"

#include <array>
#include <cstdlib>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/DraventopParserPatterns.h"
#include "core/Log.h"
#include "core/Regex.h"
#include "core/Text.h"

namespace vantrel {

namespace {

// Index into kPatterns: its entries must stand in this same order, and `Count` sizes the array, so
// a new pattern needs a name here and a spec at the same place there.
enum class P : size_t {
    Raw,            // getRawForLiquid, stripRawForLiquid
    Block,          // getBlocksForLiquid, removeBlocksForLiquid
    BlockName,      // getNameOfBlockForLiquid
    BlockContent,   // getContentOfBlockForLiquid
    BlockReplace,   // replaceBlockForLiquid
    Comment,        // removeCommentsForLiquid
    TagAcrossLines, // removeLiquidTagsForLiquid
    Layout,         // stripOutLayoutNone, getLayoutPathForLiquid
    Quoted,         // inside layout, model, contenttype and include tags
    Model,          // getCustomModelPathForLiquid, stripCustomModelPathForLiquid
    ContentType,    // getContentTypeForLiquid, stripContentTypeForLiquid
    TagInner,       // getLiquidBlocks
    OutputInner,    // getLiquidTags
    StyleAsset,     // getLiquidStyleTags
    ScriptAsset,    // getLiquidScriptTags
    Asset,          // getLiquidAssetTags
    Tag,            // getLiquidTagsForLiquid
    Include,        // getPartialsForLiquid
    Count
};

struct PatternSpec {
    const char* pattern;
    unsigned options;
};

// Short names for the option bits, combined with `|` where a pattern needs two (TagInner).
constexpr unsigned c = Regex::CaseInsensitive;
constexpr unsigned s = Regex::DotAll;
constexpr unsigned m = Regex::Multiline;

// The patterns, byte for byte, in the order of P.
constexpr std::array<PatternSpec, static_cast<size_t>(P::Count)> kPatterns{{
    {R"(\{%\s*raw(.*?)endraw\s*%\})", s},
    {R"(\{%\s*block(.*?)endblock\s*%\})", s},
    {R"(\{%\s*block(.*?)%\})", c},
    {R"(\{%\s*block\s*[A-Za-z0-9_-]*\s*%\}(.*?)\{%\s*endblock\s*%\})", s},
    {R"(\{%\s*block\s*[A-Za-z1-9]*\s*%\}(.*?)\{%\s*endblock\s*%\})", c},
    {R"(\{%\s*comment(.*?)endcomment\s*%\})", s},
    {R"(\{%(.*?)%\})", s},
    {R"(\{%\s*layout\s*['"]([^'"]+)['"]\s*%\})", c},
    {R"(['"](.+?)['"])", c},
    {R"(\{%\s*model\s*['"]([^'"]+)['"]\s*%\})", c},
    {R"(\{%\s*contenttype\s*['"]([^'"]+)['"]\s*%\})", c},
    {R"((?<=\{%).*?(?=%\}))", c | m},
    {R"((?<=\{\{).*?(?=\}\}))", c},
    {R"((?<=['"]).*?(?=['"]\s*\|\s*asset_url\s*\|\s*stylesheet_tag\s*\}\}))", c},
    {R"((?<=['"]).*?(?=['"]\s*\|\s*asset_url\s*\|\s*script_tag\s*\}\}))", c},
    {R"((?<=['"]).*?(?=['"]\s*\|\s*asset_url\s*\}\}))", c},
    {R"(\{%(.*?)%\})", c},
    {R"(\{%\s*include\s*['"]([^'"]+)['"]\s*%\})", c},
}};

// Compiled once for the run; a compiled pattern is immutable and shared by all threads.
const Regex& pattern(P which) {
    // Built once, on the first call from any thread. If one pattern fails to compile, it logs its
    // text and the error and aborts the run, on the first use of any pattern.
    static const std::vector<Regex> compiled = [] {
        std::vector<Regex> out;
        out.reserve(kPatterns.size());
        for (const auto& spec : kPatterns) {
            std::string error;
            auto regex = Regex::make(spec.pattern, spec.options, &error);
            if (!regex) {
                logLine(std::string("Liquid scanner pattern does not compile: ") + spec.pattern + ", " + error);
                std::abort();
            }
            out.push_back(std::move(*regex));
        }
        return out;
    }();
    return compiled[static_cast<size_t>(which)];
}

std::vector<std::string> wholeMatches(P which, std::string_view text) {
    std::vector<std::string> out;
    for (auto& match : pattern(which).allMatches(text)) out.push_back(match.text(0));
    return out;
}

std::string removeAll(P which, std::string_view text) {
    return pattern(which).replaceAll(text, "");
}

// Drops every quote of either kind wherever it stands, not only at the ends: 'base' gives base.
std::string withoutQuotes(std::string_view text) {
    std::string out;
    for (char ch : text)
        if (ch != '"' && ch != '\'') out += ch;
    return out;
}

// Every quoted text inside `tag`, quotes removed.
std::vector<std::string> quotedTexts(std::string_view tag) {
    // Quoted opens on either quote and closes lazily on the next quote of either kind, without
    // crossing a line: {% model 'a' "b" %} gives a and b.
    std::vector<std::string> out;
    for (auto& match : pattern(P::Quoted).allMatches(tag)) out.push_back(withoutQuotes(match.text(0)));
    return out;
}

std::string firstQuoted(std::string_view tag) {
    auto match = pattern(P::Quoted).firstMatch(tag);
    return match ? withoutQuotes(match->text(0)) : std::string();
}

// ---- Liquid tags in one pass ------------------------------------------------------------------
// The tag patterns with a lazy middle, \{%\s*word(.*?)endword\s*%\} and the like, cost the
// engine the rest of the text for every opener without its closer (100,000 unclosed
// "{% block x " never finish). These scanners give the same matches in one pass: an opener is
// read where it stands, and the first closer at or after a position is looked up at most once
// for every stretch of text, as the openers come in order.

using scanners::E;
using scanners::Readable;
using scanners::Shape;
using scanners::tagSpans;

// Openers and closers of the lazy patterns: kNamedBlockOpen with kEndBlockTag stands for
// BlockContent, and each other pair is a pattern's opener and the closer it ends on.
const Shape kTagOpen{{E::Literal, "{%"}};
const Shape kTagClose{{E::Literal, "%}"}};
const Shape kBlockOpen{{E::Literal, "{%"}, {E::Spaces}, {E::Literal, "block"}};
const Shape kBlockClose{{E::Literal, "endblock"}, {E::Spaces}, {E::Literal, "%}"}};
const Shape kRawOpen{{E::Literal, "{%"}, {E::Spaces}, {E::Literal, "raw"}};
const Shape kRawClose{{E::Literal, "endraw"}, {E::Spaces}, {E::Literal, "%}"}};
const Shape kCommentOpen{{E::Literal, "{%"}, {E::Spaces}, {E::Literal, "comment"}};
const Shape kCommentClose{{E::Literal, "endcomment"}, {E::Spaces}, {E::Literal, "%}"}};
const Shape kNamedBlockOpen{{E::Literal, "{%"}, {E::Spaces}, {E::Literal, "block"}, {E::Spaces},
                            {E::Name},         {E::Spaces}, {E::Literal, "%}"}};
const Shape kEndBlockTag{{E::Literal, "{%"}, {E::Spaces}, {E::Literal, "endblock"}, {E::Spaces}, {E::Literal, "%}"}};

// `acrossLines` and `anyCase` carry the flags of the pattern being replaced: Raw, with s, runs
// with true and false; Tag, with c, runs with false and true. Spans index into `r.text`, so they
// are cut from it.
std::vector<std::string> wholeTags(std::string_view input, const Shape& open, const Shape& close, bool acrossLines,
                                   bool anyCase) {
    Readable r(input);
    return scanners::textsOf(r.text, tagSpans(r.text, open, close, acrossLines, anyCase));
}

std::string withoutTags(std::string_view input, const Shape& open, const Shape& close, bool acrossLines, bool anyCase) {
    Readable r(input);
    return scanners::withoutSpans(r.text, tagSpans(r.text, open, close, acrossLines, anyCase));
}

// The texts between `open` and `close` on one line (scanners::markedSpans over the whole text).
std::vector<std::string> markedTexts(std::string_view input, std::string_view open, std::string_view close) {
    Readable r(input);
    return scanners::textsOf(r.text, scanners::markedSpans(r.text, 0, r.text.size(), open, close));
}

// Code point at `i`, advancing `i`; invalid bytes read as U+FFFD and count as text.
UChar32 next(std::string_view text, int32_t& i) {
    UChar32 ch;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, static_cast<int32_t>(text.size()), ch);
    // `i` counts bytes; U8_NEXT gives a negative value for an ill-formed sequence, and the mapping
    // to U+FFFD makes it a non-white character, so such bytes survive trimming and deletion.
    return ch < 0 ? 0xFFFD : ch;
}

// ICU's White_Space property test, with NEL and the line and paragraph separators named as well.
bool isWhite(UChar32 ch) {
    return u_isUWhiteSpace(ch) || ch == 0x85 || ch == 0x2028 || ch == 0x2029;
}

}  // namespace

// `first` starts at the sentinel `n` and takes the start of the first non-white code point; `last`
// takes the end of each later one. For "  aé \n" (é is two bytes, n = 7), first is 2 and last is
// 5, giving "aé". An empty or all-white text leaves first at n.
std::string trimWhiteSpace(std::string_view text) {
    int32_t i = 0, n = static_cast<int32_t>(text.size());
    int32_t first = n, last = 0;
    while (i < n) {
        int32_t at = i;
        UChar32 ch = next(text, i);
        if (!isWhite(ch)) {
            if (first == n) first = at;
            last = i;
        }
    }
    if (first == n) return std::string();
    return std::string(text.substr(static_cast<size_t>(first), static_cast<size_t>(last - first)));
}

std::string deleteWhiteSpace(std::string_view text) {
    std::string out;
    int32_t i = 0, n = static_cast<int32_t>(text.size());
    while (i < n) {
        int32_t at = i;
        UChar32 ch = next(text, i);
        // Appends the code point's original bytes, so an ill-formed byte is kept as it was, not as
        // U+FFFD.
        if (!isWhite(ch)) out.append(text.substr(static_cast<size_t>(at), static_cast<size_t>(i - at)));
    }
    return out;
}

// The lazy tag patterns of kPatterns (Raw, Block, BlockName, BlockContent, Comment, TagAcrossLines
// and Tag) run as single passes with the same matches.
std::vector<std::string> DraventopParser::getRawForLiquid(std::string_view text) {
    return wholeTags(text, kRawOpen, kRawClose, true, false);
}
std::string DraventopParser::stripRawForLiquid(std::string_view text) {
    return withoutTags(text, kRawOpen, kRawClose, true, false);
}
std::vector<std::string> DraventopParser::getBlocksForLiquid(std::string_view text) {
    return wholeTags(text, kBlockOpen, kBlockClose, true, false);
}
std::string DraventopParser::removeBlocksForLiquid(std::string_view text) {
    return withoutTags(text, kBlockOpen, kBlockClose, true, false);
}

std::string DraventopParser::getNameOfBlockForLiquid(std::string_view input) {
    Readable r(input);
    // Not across lines and any case, like BlockName's c flag; the content runs from after "block"
    // to the close, so {% block header %} gives " header ", which is trimmed to "header".
    auto spans = tagSpans(r.text, kBlockOpen, kTagClose, false, true, true);
    if (spans.empty()) return std::string();
    return trimWhiteSpace(r.text.substr(spans[0].contentBegin, spans[0].contentEnd - spans[0].contentBegin));
}

std::string DraventopParser::getContentOfBlockForLiquid(std::string_view input) {
    Readable r(input);
    // Across lines and case-sensitive, like BlockContent's s flag; the content comes back
    // untrimmed: {% block a %}\nx\n{% endblock %} gives "\nx\n".
    auto spans = tagSpans(r.text, kNamedBlockOpen, kEndBlockTag, true, false, true);
    if (spans.empty()) return std::string();
    return std::string(r.text.substr(spans[0].contentBegin, spans[0].contentEnd - spans[0].contentBegin));
}

std::string DraventopParser::replaceBlockForLiquid(std::string_view text, std::string_view /*block*/,
                                                   std::string_view replaceWith) {
    // Still the regular expression, with c only, so "." stops at a line end and a block whose
    // content runs over lines is left in place.
    return pattern(P::BlockReplace).replaceAll(text, replaceWith);
}

std::string DraventopParser::removeCommentsForLiquid(std::string_view text) {
    return withoutTags(text, kCommentOpen, kCommentClose, true, false);
}
// Cuts from each "{%" to the next "%}", even across lines.
std::string DraventopParser::removeLiquidTagsForLiquid(std::string_view text) {
    return withoutTags(text, kTagOpen, kTagClose, true, false);
}
std::string DraventopParser::stripOutLayoutNone(std::string_view text) { return removeAll(P::Layout, text); }

std::string DraventopParser::getLayoutPathForLiquid(std::string_view text) {
    // Model and contenttype tags are cut and the rest is trimmed first, so those tags may come
    // before the layout tag, which must then start at offset 0. "{% model 'm' %}\n{% layout 'base'
    // %}" gives "base"; "<p>x</p>{% layout 'base' %}" gives the sentinel.
    std::string page = trimWhiteSpace(stripContentTypeForLiquid(stripCustomModelPathForLiquid(text)));
    auto match = pattern(P::Layout).firstMatch(page);
    if (!match) return std::string();
    if (match->groups[0].begin != 0) return "vantrelnotonfirstline";
    return firstQuoted(match->text(0));
}

// A Model match holds a single quoted value, so the list follows the model tags in text order.
std::vector<std::string> DraventopParser::getCustomModelPathForLiquid(std::string_view text) {
    std::vector<std::string> out;
    for (auto& tag : wholeMatches(P::Model, text))
        for (auto& value : quotedTexts(tag)) out.push_back(std::move(value));
    return out;
}

std::string DraventopParser::stripCustomModelPathForLiquid(std::string_view text) { return removeAll(P::Model, text); }

std::optional<std::string> DraventopParser::getContentTypeForLiquid(std::string_view text) {
    // A matching tag always holds a non-empty quoted value, so "" never comes back and nothing
    // means no tag: {% contenttype "blog" %} gives "blog".
    auto match = pattern(P::ContentType).firstMatch(text);
    if (!match) return std::nullopt;
    return firstQuoted(match->text(0));
}

std::string DraventopParser::stripContentTypeForLiquid(std::string_view text) { return removeAll(P::ContentType, text); }
// TagInner and OutputInner, in one pass over the whole text.
std::vector<std::string> DraventopParser::getLiquidBlocks(std::string_view text) { return markedTexts(text, "{%", "%}"); }
std::vector<std::string> DraventopParser::getLiquidTags(std::string_view text) { return markedTexts(text, "{{", "}}"); }
// The look-around patterns give the name alone, without its quotes. The three tails differ: {{
// 'a.css' | asset_url | stylesheet_tag }} is a style tag but no Asset match, which needs "}}"
// straight after asset_url.
std::vector<std::string> DraventopParser::getLiquidStyleTags(std::string_view text) { return wholeMatches(P::StyleAsset, text); }
std::vector<std::string> DraventopParser::getLiquidScriptTags(std::string_view text) { return wholeMatches(P::ScriptAsset, text); }
std::vector<std::string> DraventopParser::getLiquidAssetTags(std::string_view text) { return wholeMatches(P::Asset, text); }
std::vector<std::string> DraventopParser::getLiquidTagsForLiquid(std::string_view text) {
    return wholeTags(text, kTagOpen, kTagClose, false, true);
}
std::vector<std::string> DraventopParser::getPartialsForLiquid(std::string_view text) { return wholeMatches(P::Include, text); }

std::string DraventopParser::getPartialsPathForLiquid(std::string_view text) {
    // Reads the first quoted text anywhere in `text`, not only inside an include tag; "" when
    // there is none.
    auto match = pattern(P::Quoted).firstMatch(text);
    return match ? withoutQuotes(match->text(0)) + ".liquid" : std::string();
}

}  // namespace vantrel
