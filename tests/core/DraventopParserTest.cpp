// The Liquid scanners on tables of pages, including the quirks that templates rely on.
#include <gtest/gtest.h>

#include <random>

#include "core/DraventopParser.h"
#include "core/Regex.h"

namespace vantrel {
namespace {

using List = std::vector<std::string>;
using DP = DraventopParser;

// Each case runs one list scanner on a text and expects its matches in order. The raw and block
// scanners cross line ends, while the output and whole-tag scanners reject a tag broken by a line
// feed, as "{{ b\n }}" and "{%\nb %}" show.
TEST(DraventopParser, ListScanners) {
    struct Case {
        const char* name;
        List (*scan)(std::string_view);
        const char* text;
        List expected;
    };
    const Case cases[] = {
        {"raw spans lines", DP::getRawForLiquid, "a{% raw %}{{x}}\n{% endraw %}b{%raw%}y{%endraw%}",
         {"{% raw %}{{x}}\n{% endraw %}", "{%raw%}y{%endraw%}"}},
        {"blocks span lines", DP::getBlocksForLiquid, "{% block a %}1\n2{% endblock %} {%block b%}{%endblock%}",
         {"{% block a %}1\n2{% endblock %}", "{%block b%}{%endblock%}"}},
        {"model values", DP::getCustomModelPathForLiquid, "{% model 'a.json' %}\n{% MODEL \"http://x/y\" %}",
         {"a.json", "http://x/y"}},
        {"tag inner texts", DP::getLiquidBlocks, "{% if a %}x{%endif%}", {" if a ", "endif"}},
        {"outputs on one line only", DP::getLiquidTags, "{{ a }} {{ b\n }}", {" a "}},
        {"stylesheet assets", DP::getLiquidStyleTags,
         "{{ 'a.css' | asset_url | stylesheet_tag }} {{ \"b.js\" | asset_url | script_tag }}", {"a.css"}},
        {"script assets", DP::getLiquidScriptTags,
         "{{ 'a.css' | asset_url | stylesheet_tag }}\n{{ \"b.js\" | asset_url | script_tag }}", {"b.js"}},
        // The look-behind starts at any earlier quote on the same line.
        {"script assets after a quote on the line", DP::getLiquidScriptTags,
         "<a href='x'>{{ 'b.js' | asset_url | script_tag }}", {"x'>{{ 'b.js"}},
        {"plain assets", DP::getLiquidAssetTags, "{{ 'i.png' | asset_url }} {{ 'a.css' | asset_url | stylesheet_tag }}",
         {"i.png"}},
        {"whole tags on one line", DP::getLiquidTagsForLiquid, "{% a %}{%\nb %}{% C %}", {"{% a %}", "{% C %}"}},
        {"include tags", DP::getPartialsForLiquid, "{% include 'nav' %}{% Include \"foot\" %}{% include x %}",
         {"{% include 'nav' %}", "{% Include \"foot\" %}"}},
        {"nothing found", DP::getRawForLiquid, "{% raw %}open", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.scan(c.text), c.expected) << c.name;
}

// A block name is read only when it stands on the tag's first line, so "{% block\ncontent %}"
// gives the empty string. Block content is found only for names made of letters, digits, '_' and
// '-', so "a.b" gives nothing. An include path gains ".liquid" only when it is quoted.
TEST(DraventopParser, TextScanners) {
    struct Case {
        const char* name;
        std::string (*scan)(std::string_view);
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"strip raw", DP::stripRawForLiquid, "a{% raw %}{{x}}{% endraw %}b", "ab"},
        {"remove blocks", DP::removeBlocksForLiquid, "a{% block x %}\n1{% endblock %}b", "ab"},
        {"block name", DP::getNameOfBlockForLiquid, "{% block  content \t%}x{% endblock %}", "content"},
        {"block name on the next line", DP::getNameOfBlockForLiquid, "{% block\ncontent %}x{% endblock %}", ""},
        {"block name case-insensitive", DP::getNameOfBlockForLiquid, "{% BLOCK side %}", "side"},
        {"block content spans lines", DP::getContentOfBlockForLiquid, "{% block a-1 %}x\ny{% endblock %}", "x\ny"},
        {"block content, unusual name", DP::getContentOfBlockForLiquid, "{% block a.b %}x{% endblock %}", ""},
        {"remove comments", DP::removeCommentsForLiquid, "a{% comment %}\nno{% endcomment %}b", "ab"},
        {"remove tags across lines", DP::removeLiquidTagsForLiquid, "a{% if\nx %}b{% endif %}", "ab"},
        {"strip layout tags", DP::stripOutLayoutNone, "{% LAYOUT 'none' %}x{% layout \"m\" %}", "x"},
        {"strip model tags", DP::stripCustomModelPathForLiquid, "{% model 'a' %}x", "x"},
        {"strip contenttype tags", DP::stripContentTypeForLiquid, "{%contenttype \"text/plain\"%}x", "x"},
        {"include path", DP::getPartialsPathForLiquid, "{% include \"nav\" %}", "nav.liquid"},
        {"include path without quotes", DP::getPartialsPathForLiquid, "{% include nav %}", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.scan(c.text), c.expected) << c.name;
}

// The lazy tag scanners are single passes that stand for these patterns: on texts made of the
// tags' pieces, line terminators, white space and stray bytes they give what the pattern engine
// gives.
TEST(DraventopParser, TagScannersGiveWhatTheirPatternsGive) {
    // c and s are option masks for the reference patterns below, which the scanners must reproduce
    // exactly.
    constexpr unsigned c = Regex::CaseInsensitive, s = Regex::DotAll;
    const auto regex = [](const char* pattern, unsigned options) { return *Regex::make(pattern, options); };
    const auto whole = [](const Regex& r, std::string_view text) {
        List out;
        for (const auto& match : r.allMatches(text)) out.push_back(match.text(0));
        return out;
    };
    // group returns capture n of the first match, or the empty string when nothing matches; the
    // text scanners return the same empty string when they find nothing.
    const auto group = [](const Regex& r, std::string_view text, size_t n) {
        auto match = r.firstMatch(text);
        return match ? match->text(n) : std::string();
    };
    // The DotAll patterns let (.*?) cross line ends, while name, tag and output do not, which is
    // why the scanners differ on texts with line feeds. The look-behind and look-ahead in inner
    // keep the delimiters out of each match.
    const Regex raw = regex(R"(\{%\s*raw(.*?)endraw\s*%\})", s), block = regex(R"(\{%\s*block(.*?)endblock\s*%\})", s),
                name = regex(R"(\{%\s*block(.*?)%\})", c),
                content = regex(R"(\{%\s*block\s*[A-Za-z0-9_-]*\s*%\}(.*?)\{%\s*endblock\s*%\})", s),
                comment = regex(R"(\{%\s*comment(.*?)endcomment\s*%\})", s), across = regex(R"(\{%(.*?)%\})", s),
                tag = regex(R"(\{%(.*?)%\})", c), inner = regex(R"((?<=\{%).*?(?=%\}))", c | Regex::Multiline),
                output = regex(R"((?<=\{\{).*?(?=\}\}))", c);
    // A fixed seed makes every run draw the same texts, so a failure repeats.
    std::mt19937 random(63);
    // The pieces mix tag fragments, single punctuation marks, control and space characters, and
    // byte sequences beyond ASCII. This holds each scanner's idea of line end and white space to
    // the engine's.
    const std::vector<const char*> pieces{"{%", "%}", "{% block", "{%block", "{% BLOCK", " x ", "a-1", "endblock",
                                          "{% endblock %}", "raw", "endraw", "{% comment", "endcomment", "%", "{",
                                          "}", " ", "\t", "\n", "\r", "\v", "\xC2\x85", "\xC2\xA0",
                                          "\xE2\x80\xA8", "\xC3\xA9", "\x93", ".", "{{", "}}"};
    for (int round = 0; round < 5000; ++round) {
        std::string text;
        // Each text joins 0 to 12 pieces, so the empty text is included.
        for (int n = static_cast<int>(random() % 13); n > 0; --n) text += pieces[random() % pieces.size()];
        const std::string on = "on \"" + text + "\"";
        // ASSERT stops at the first text on which any scanner differs, and the failure reports
        // that text.
        ASSERT_EQ(DP::getRawForLiquid(text), whole(raw, text)) << on;
        ASSERT_EQ(DP::stripRawForLiquid(text), raw.replaceAll(text, "")) << on;
        ASSERT_EQ(DP::getBlocksForLiquid(text), whole(block, text)) << on;
        ASSERT_EQ(DP::removeBlocksForLiquid(text), block.replaceAll(text, "")) << on;
        // The scanner's name is compared with the trimmed group, since the pattern's capture keeps
        // the spaces around the name.
        ASSERT_EQ(DP::getNameOfBlockForLiquid(text), trimWhiteSpace(group(name, text, 1))) << on;
        ASSERT_EQ(DP::getContentOfBlockForLiquid(text), group(content, text, 1)) << on;
        ASSERT_EQ(DP::removeCommentsForLiquid(text), comment.replaceAll(text, "")) << on;
        ASSERT_EQ(DP::removeLiquidTagsForLiquid(text), across.replaceAll(text, "")) << on;
        ASSERT_EQ(DP::getLiquidTagsForLiquid(text), whole(tag, text)) << on;
        ASSERT_EQ(DP::getLiquidBlocks(text), whole(inner, text)) << on;
        ASSERT_EQ(DP::getLiquidTags(text), whole(output, text)) << on;
    }
}

// Pages on which those patterns cost the square of their length (100,000 openers without their
// closers) finish in one pass, with the patterns' results.
TEST(DraventopParser, UnclosedTagsFinish) {
    // times repeats piece n times; each text below is 100,000 copies, over a megabyte.
    const auto times = [](std::string_view piece, size_t n) {
        std::string out;
        for (size_t i = 0; i < n; ++i) out += piece;
        return out;
    };
    const std::string openers = times("{% block x ", 100000);
    // Comparing with == inside EXPECT_TRUE keeps a failure from printing both megabyte strings.
    EXPECT_TRUE(DP::removeLiquidTagsForLiquid(openers) == openers);
    EXPECT_TRUE(DP::removeBlocksForLiquid(openers) == openers);
    // The single closer at the end ends the lazy match begun at the first opener, giving one block
    // that spans the whole text.
    EXPECT_EQ(DP::getBlocksForLiquid(openers + "endblock %}").size(), 1u);
    EXPECT_EQ(DP::getNameOfBlockForLiquid(openers), "");
    // The trailing "endblock %}" lacks its "{%", so the content pattern never completes and the
    // result is empty.
    EXPECT_EQ(DP::getContentOfBlockForLiquid(times("{% block x %}", 100000) + "endblock %}"), "");
    // Each "{% comment " piece is 11 bytes, so a size of 1,100,000 means nothing was removed.
    EXPECT_EQ(DP::removeCommentsForLiquid(times("{% comment ", 100000)).size(), 1100000u);
    EXPECT_TRUE(DP::getLiquidTagsForLiquid(times("{% a\n", 100000)).empty());
    EXPECT_TRUE(DP::getRawForLiquid(times("{% raw ", 100000)).empty());
    EXPECT_TRUE(DP::getLiquidBlocks(times("{% a ", 100000)).empty());
    // The one "}}" at the end gives one output, running from just after the first "{{".
    EXPECT_EQ(DP::getLiquidTags(times("{{ a ", 100000) + "}}").size(), 1u);
}

// The layout name comes from the first layout tag, in any letter case, when only white space or
// model and contenttype tags stand before it. Other text before the tag gives the fixed string
// "vantrelnotonfirstline", and a page with no tag gives the empty string.
TEST(DraventopParser, LayoutName) {
    const std::pair<const char*, const char*> cases[] = {
        {"{% layout \"main\" %}{% block content %}x{% endblock %}", "main"},
        {"  \n{% layout 'main' %}", "main"},
        {"{% model \"m.json\" %}\n{% layout \"main\" %}\n{% block content %}{% endblock %}", "main"},
        {"{% contenttype \"text/plain\" %}{% Layout \"none\" %}", "none"},
        {"text\n{% layout \"main\" %}", "vantrelnotonfirstline"},
        {"{% layout \"a\" %}{% layout \"b\" %}", "a"},
        {"{% block content %}x{% endblock %}", ""},
        {"{% layout\n\"main\" %}", "main"},  // \s crosses line ends
    };
    for (const auto& [page, expected] : cases) EXPECT_EQ(DP::getLayoutPathForLiquid(page), expected) << page;
}

TEST(DraventopParser, ContentTypeIsNothingWithoutATag) {
    // A page with no contenttype tag gives nullopt rather than an empty string; with two tags, the
    // first wins.
    EXPECT_EQ(DP::getContentTypeForLiquid("{{ x }}"), std::nullopt);
    EXPECT_EQ(DP::getContentTypeForLiquid("{% contenttype 'application/json' %}{% contenttype 'text/x' %}"),
              std::optional<std::string>("application/json"));
}

TEST(DraventopParser, ReplaceBlockKeepsItsNameClassAndTemplate) {
    // The replacement is a template: $1 is the block's content. Names match [A-Za-z1-9]*, so a
    // block whose name holds a 0 or an underscore is left as it is.
    EXPECT_EQ(DP::replaceBlockForLiquid("{% block a %}x{% endblock %}|{% block col0 %}y{% endblock %}", "ignored",
                                        "<$1>"),
              "<x>|{% block col0 %}y{% endblock %}");
    // Tag words match in any case. The name argument does not pick the block: "ignored" in the
    // call above still replaced block a.
    EXPECT_EQ(DP::replaceBlockForLiquid("{% BLOCK A %}x{% ENDBLOCK %}", "", "[$1]"), "[x]");
}

TEST(DraventopParser, WhiteSpaceHelpers) {
    // trimWhiteSpace cuts white space, including bytes beyond ASCII, from both ends only;
    // deleteWhiteSpace removes it everywhere.
    EXPECT_EQ(trimWhiteSpace("\xC2\xA0 \n a b\t\r\n"), "a b");
    EXPECT_EQ(deleteWhiteSpace(" a\n\tb\xE2\x80\xA8 c "), "abc");
    EXPECT_EQ(trimWhiteSpace(" \n "), "");
}

}  // namespace
}  // namespace vantrel
