// Time of the text scans on the inputs that once cost the square of their length, and on a
// one-line minified bundle that a pass reads as it is: before (the patterns the scans stood for,
// run by the regex engine; the join's removal of to-dos once per to-do) and after (the single
// passes). Built and run by text-scans-bench.sh; prints a table, asserts nothing.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "core/DraventopParser.h"
#include "core/Regex.h"
#include "core/Text.h"

using namespace vantrel;
using Clock = std::chrono::steady_clock;
using DP = DraventopParser;

namespace {

// Builds piece repeated n times in one allocation sized up front; an n of zero gives an empty
// string.
std::string times(std::string_view piece, size_t n) {
    std::string out;
    out.reserve(piece.size() * n);
    for (size_t i = 0; i < n; ++i) out += piece;
    return out;
}

// Builds one paragraph of space-separated words with no newline, at least bytes long. i steps as i
// * 1103515245 + 12345 in wrapping unsigned arithmetic, and the bits from 16 up choose one of the
// seven words. Both 0 and the next value, 12345, give index 0, so the page opens "lorem lorem".
// The result overruns bytes by the last word, its space and "</p>".
std::string words(size_t bytes) {
    static const char* const list[] = {"lorem", "ipsum", "dolor", "sit", "amet", "consectetur", "elit"};
    std::string out = "<p>";
    for (unsigned i = 0; out.size() < bytes; i = i * 1103515245u + 12345u) out += std::string(list[(i >> 16) % 7]) + " ";
    return out + "</p>";
}

// A minified bundle on one line: functions, strings with "//" and "/*", regular expressions.
std::string bundle(size_t bytes) {
    std::string out;
    for (int i = 0; out.size() < bytes; ++i)
        out += "function f" + std::to_string(i) + "(a,b){var u=\"http://x.com/a" + std::to_string(i) +
               "\",r=/\\/\\*x/g;return a.replace(r,'*/')+b*" + std::to_string(i % 97) + "}";
    return out;
}

// Wall time of one run of work in seconds. It uses the steady clock, so changes to the system
// clock cannot skew it.
double seconds(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Prints one row: the input size in units of 1024 bytes, then the before and after times in
// milliseconds. Before shows a dash when it is empty or when BENCH_NO_BEFORE is set to any value,
// even an empty one, since only its presence is checked.
void row(const char* what, const std::string& input, const std::function<void()>& before,
         const std::function<void()>& after) {
    const bool skipBefore = std::getenv("BENCH_NO_BEFORE") != nullptr;
    after();  // warm-up: patterns compiled, pages touched
    const double a = seconds(after);
    if (skipBefore || !before) {
        std::printf("%-48s %9.1f KB %12s %12.2f ms\n", what, input.size() / 1024.0, "-", a * 1000);
        return;
    }
    const double b = seconds(before);
    std::printf("%-48s %9.1f KB %12.2f ms %12.2f ms\n", what, input.size() / 1024.0, b * 1000, a * 1000);
}

// A line scanner's pattern run on each line alone, as the scanners ran it.
void linePattern(const char* pattern, const std::string& text) {
    const auto regex = *Regex::make(pattern, Regex::CaseInsensitive);
    Regex::Matcher matcher(regex, text);
    size_t start = 0, found = 0;
    for (;;) {
        // Each line runs up to the next newline, or to the end for the last one. For "a\nb" the
        // matcher is limited to [0,1) and then [2,3). A text with no newline, such as the one-line
        // pages, is scanned as a single range.
        const size_t feed = text.find('\n', start);
        matcher.limitTo(start, feed == std::string::npos ? text.size() : feed);
        while (matcher.next()) ++found;
        if (feed == std::string::npos) break;
        start = feed + 1;
    }
    // A real count never equals size_t(-1); the test reads found so the matching loop's result is
    // used.
    if (found == size_t(-1)) std::puts("");
}

void allPatterns(const char* pattern, unsigned options, const std::string& text) {
    const auto regex = *Regex::make(pattern, options);
    // replaceAll removes every match. As in linePattern, the length test only keeps the result
    // used.
    if (regex.replaceAll(text, "").size() == size_t(-1)) std::puts("");
}

constexpr const char* kView = R"((?<=<!-- TODO:).*?(?=-->))";
constexpr const char* kCommon = R"((?<=/[*] TODO:).*?(?=[*]/))";
constexpr const char* kWhole = R"(/[*]\s*TODO:(.*?)\s*[*]/)";
constexpr const char* kTag = R"(\{%(.*?)%\})";
constexpr const char* kBlock = R"(\{%\s*block(.*?)endblock\s*%\})";
constexpr const char* kJsBlock = R"(/[*]\s*@import(.*?)[*]/)";

}  // namespace

int main() {
    std::printf("%-48s %12s %15s %15s\n", "input", "size", "before", "after");
    {
        // No opener here has a closing "-->". The same input at twice the count shows how the time
        // grows with length.
        const std::string open = "<p>" + times("<!-- TODO: ", 10000) + "</p>";
        row("10,000 unclosed <!-- TODO: , view to-dos", open, [&] { linePattern(kView, open); },
            [&] { DP::viewToDos(open); });
        const std::string open20 = "<p>" + times("<!-- TODO: ", 20000) + "</p>";
        row("20,000 unclosed <!-- TODO: , view to-dos", open20, [&] { linePattern(kView, open20); },
            [&] { DP::viewToDos(open20); });
    }
    // Pages of 1 and 5 million bytes with no newline, so linePattern scans each as one line.
    for (size_t mb : {1, 5}) {
        const std::string page = words(mb * 1000 * 1000);
        const std::string name = std::to_string(mb) + " MB one-line page of words, view to-dos";
        row(name.c_str(), page, [&] { linePattern(kView, page); }, [&] { DP::viewToDos(page); });
        const std::string tags = std::to_string(mb) + " MB one-line page, Liquid tag removal";
        row(tags.c_str(), page, [&] { allPatterns(kTag, Regex::DotAll, page); },
            [&] { DP::removeLiquidTagsForLiquid(page); });
        const std::string body = std::to_string(mb) + " MB one-line page, live-refresh tags";
        // Only the single pass is timed. The closing tag is appended after the page, so the one
        // body closer sits at its very end.
        row(body.c_str(), page, nullptr, [&] { text::insertingBeforeLastBody(page + "</BODY>", "<script></script>"); });
    }
    {
        std::string join;
        // Each to-do is followed by a small rule, so the join holds 10,000 separate closed
        // comments.
        for (int i = 0; i < 10000; ++i) join += "/* TODO: t" + std::to_string(i) + " */ a" + std::to_string(i) + "{b:c}";
        row("join with 10,000 to-dos, to-dos removed", join,
            [&] {
                // The copy is rewritten in full once for each to-do found, which makes 10,000
                // passes over a string that shrinks as it goes.
                std::string joined = join;
                for (const auto& todo : DP::commonToDosWhole(joined)) joined = text::replacingAll(joined, todo, "");
            },
            [&] { DP::withoutCommonToDosWhole(join); });
        // kWhole runs without DotAll, so its lazy match cannot cross the newline to the only
        // closer, and no opener is closed.
        const std::string unclosed = times("/* TODO: ", 10000) + "\nx */";
        row("10,000 unclosed /* TODO: , whole comments", unclosed, [&] { allPatterns(kWhole, Regex::CaseInsensitive, unclosed); },
            [&] { DP::commonToDosWhole(unclosed); });
        const std::string imports = times("/* @import 'a'; ", 10000);
        row("10,000 unclosed /* @import, join's strip", imports,
            [&] { allPatterns(kJsBlock, Regex::CaseInsensitive | Regex::DotAll, imports); },
            [&] { DP::stripJSComments(imports); });
    }
    {
        // No "%}" appears, so neither a tag nor a block ever closes.
        const std::string blocks10 = times("{% block x ", 10000);
        row("10,000 {% block x  openers, tag removal", blocks10, [&] { allPatterns(kTag, Regex::DotAll, blocks10); },
            [&] { DP::removeLiquidTagsForLiquid(blocks10); });
        row("10,000 {% block x  openers, block removal", blocks10, [&] { allPatterns(kBlock, Regex::DotAll, blocks10); },
            [&] { DP::removeBlocksForLiquid(blocks10); });
        // At 100,000 openers only the single passes are timed.
        const std::string blocks = times("{% block x ", 100000);
        row("100,000 {% block x  openers, tag removal", blocks, nullptr, [&] { DP::removeLiquidTagsForLiquid(blocks); });
        row("100,000 {% block x  openers, block removal", blocks, nullptr, [&] { DP::removeBlocksForLiquid(blocks); });
    }
    {
        const std::string js = bundle(3300 * 1000);
        row("3.3 MB one-line bundle, /* TODO: */ to-dos", js, [&] { linePattern(kCommon, js); },
            [&] { DP::commonToDos(js); });
        row("3.3 MB one-line bundle, imports (js)", js, nullptr, [&] { DP::getImports(js, "js"); });
        row("3.3 MB one-line bundle, join's strip", js, [&] { allPatterns(kJsBlock, Regex::CaseInsensitive | Regex::DotAll, js); },
            [&] { DP::stripJSComments(js); });
    }
    return 0;
}
