// Throughput of the source scanners on generated sources: imports (with their comment
// stripping), to-dos, and the worst case that one custom to-do pattern adds to a pass.
// Built and run by scanners-bench.sh; prints a table, asserts nothing.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <unordered_set>

#include "core/DraventopParser.h"
#include "core/Regex.h"

using namespace vantrel;
using Clock = std::chrono::steady_clock;

namespace {

// A stylesheet of about `bytes`: rules, block and line comments, quoted strings with "//",
// imports, and to-do comments of every kind.
std::string multiLine(size_t bytes) {
    std::string out;
    for (int i = 0; out.size() < bytes; ++i) {
        out += "@import \"part" + std::to_string(i % 50) + "\", 'x" + std::to_string(i) + "';\n";
        out += "/* rule " + std::to_string(i) + " */\n";
        out += ".c" + std::to_string(i) + " { background: url(\"http://x.com/i" + std::to_string(i) +
               ".png\"); } // trailing " + std::to_string(i % 7) + "\n";
        if (i % 10 == 0) out += "// TODO: tidy " + std::to_string(i) + "\n/* TODO: check */\n<!-- TODO: page -->\n";
        if (i % 25 == 0) out += "# TODO: coffee #\n-# TODO: haml\nFIXME here\n";
    }
    return out;
}

// One line, no final line feed: unquoted "//" URLs in url( ) and imports without ";" at the end.
std::string oneLine(size_t bytes) {
    std::string out;
    for (int i = 0; out.size() < bytes; ++i)
        out += "@import url(//cdn.x.com/a" + std::to_string(i) + ".css);@import \"b" + std::to_string(i) +
               ".css\";a{background:url(//x.com/i.png)}";
    return out + " @import url(//open";
}

double secondsOf(const std::function<void()>& work, int rounds) {
    const auto start = Clock::now();
    for (int i = 0; i < rounds; ++i) work();
    return std::chrono::duration<double>(Clock::now() - start).count() / rounds;
}

void row(const char* what, const std::string& input, const std::function<void()>& work, int rounds = 3) {
    work();  // warm-up: patterns compiled, pages touched
    const double s = secondsOf(work, rounds);
    std::printf("%-44s %9.1f KB %10.2f ms %9.1f MB/s\n", what, input.size() / 1024.0, s * 1000,
                input.size() / s / 1e6);
}

// getImports with its statement pattern run by the regex engine, as the scanners read
// imports before they were written as single passes (for the before figure).
void importsByPattern(const std::string& text) {
    static const Regex comments = *Regex::make(R"re(/[*](.*?)[*]/|//(.*?)\r?\n|"((\[^\n]|[^\n])*)")re",
                                               Regex::CaseInsensitive | Regex::DotAll);
    static const Regex statements = *Regex::make("(@import).*?([;])", Regex::CaseInsensitive | Regex::DotAll);
    std::string stripped = text;
    for (auto& m : comments.allMatches(text)) (void)m;
    for (auto& m : statements.allMatches(stripped)) (void)m;
}

}  // namespace

int main() {
    const std::string big = multiLine(1 << 20);
    const std::string line100k = oneLine(100 * 1024);
    const std::string line1m = oneLine(1 << 20);

    std::printf("%-44s %12s %13s %14s\n", "operation", "input", "time", "throughput");
    row("getImports scss, 1 MB multi-line", big, [&] { DraventopParser::getImports(big, "scss"); });
    row("getImports sass, 1 MB multi-line", big, [&] { DraventopParser::getImports(big, "sass"); });
    row("stripComments, 1 MB multi-line", big, [&] { DraventopParser::stripComments(big); });
    row("getImports css, 100 KB one line", line100k, [&] { DraventopParser::getImports(line100k, "css"); });
    row("getImports css, 1 MB one line", line1m, [&] { DraventopParser::getImports(line1m, "css"); });
    row("getImports sass, 1 MB one line", line1m, [&] { DraventopParser::getImports(line1m, "sass"); });
    if (!std::getenv("BENCH_NO_BEFORE"))
        row("before: the patterns alone, 100 KB one line", line100k, [&] { importsByPattern(line100k); }, 1);

    row("viewToDos, 1 MB", big, [&] { DraventopParser::viewToDos(big); });
    row("sassStylusLessToDos, 1 MB", big, [&] { DraventopParser::sassStylusLessToDos(big); });
    row("commonToDos, 1 MB", big, [&] { DraventopParser::commonToDos(big); });
    row("coffeeToDos, 1 MB", big, [&] { DraventopParser::coffeeToDos(big); });
    row("hamlToDos, 1 MB", big, [&] { DraventopParser::hamlToDos(big); });
    row("commonToDosWhole, 1 MB", big, [&] { DraventopParser::commonToDosWhole(big); });
    row("customToDos \"FIXME\", 1 MB", big, [&] { DraventopParser::customToDos(big, "FIXME"); });

    // The worst one custom pattern adds to a pass: it runs into its time limit, once per file.
    const std::string slow = std::string(40, 'a') + "b\n";
    std::string slowMany;
    while (slowMany.size() < 64 * 1024) slowMany += slow;
    bool timedOut = false;
    row("customToDos \"(a+)+$\", one bad line", slow, [&] { DraventopParser::customToDos(slow, "(a+)+$", &timedOut); }, 1);
    row("customToDos \"(a+)+$\", 64 KB of bad lines", slowMany,
        [&] { DraventopParser::customToDos(slowMany, "(a+)+$", &timedOut); }, 1);

    const std::string marker = "/*#VANTREL#" + std::string(24, '\n') + "x";
    row("Less marker, unclosed + 24 line feeds", marker, [&] { DraventopParser::cleanOutDependentLineComments(marker); });
    return 0;
}
