// Imports, joins, Compass settings and Compass and Less error texts.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "core/Ascii.h"
#include "core/DraventopParser.h"
#include "core/DraventopParserPatterns.h"
#include "core/IntegerValue.h"
#include "core/Log.h"
#include "core/Text.h"
#include "core/Utilities.h"

namespace vantrel {

namespace {

using scanners::PatternSpec;
using text::replacingAll;
constexpr size_t npos = std::string_view::npos;
constexpr unsigned c = Regex::CaseInsensitive;
constexpr unsigned s = Regex::DotAll;
constexpr unsigned m = Regex::Multiline;

enum class P : size_t {
    CompassFilepath,
    ProjectPath,
    CssDir,
    SassDir,
    CompassRequire,
    CompassErrors,
    CompassErrorFile,
    JsBlockImport,
    JsLineImport,
    SassImportLine,
    Quoted,
    JoinImport,
    LessImport,
    LessMarker,
    Count
};

const PatternSpec kPatterns[] = {
    {R"((project_path\s*=\s*)(.*?)$)", c | m},
    {R"((project_path\s*=\s*['"])(.*?)(['"]))", c},
    {R"((css_dir\s*=\s*['"])(.*?)(['"]))", c},
    {R"((sass_dir\s*=\s*['"])(.*?)(['"]))", c},
    {R"(((?<!#)require\s*['"])(.*?)(['"]))", c},
    {"(error)(.*?)(\\n+)", c},
    {R"((^\s)(.*?)(\s*\(Line))", c},
    {R"(/[*]\s*@import(.*?)[*]/)", c | s},
    // "\h" and not "\s": a bare "//" line must not swallow the import on the next line.
    {R"(//\h*@import(.*?)$)", c | m},
    {R"((@import\s*).*?$)", c | m},
    {R"((?<=['"]).*?(?=['"]))", c},
    {R"((@import\s*['"]).*?(['"]))", c},
    {R"(@import\s*['"]([^'"]+)['"]\s*;)", c},
    // "[^*]" and "[^*/]" already take line breaks; the pattern's old "|[\r\n]" alternatives
    // only made an unclosed marker exponential to reject.
    {R"((/\*#VANTREL#([^*]|(\*+([^*/])))*#VANTREL#\*+/))", c},
};
static_assert(std::size(kPatterns) == static_cast<size_t>(P::Count));

const Regex& pattern(P which) {
    static const std::vector<Regex> compiled = scanners::compileAll(kPatterns);
    return compiled[static_cast<size_t>(which)];
}

std::vector<std::string> groupOfAll(P which, std::string_view text, size_t group) {
    std::vector<std::string> out;
    Regex::Matcher matcher(pattern(which), text);
    while (auto match = matcher.next()) out.push_back(match->text(group));
    return out;
}

std::string groupOfFirst(P which, std::string_view text, size_t group) {
    Regex::Matcher matcher(pattern(which), text);
    auto match = matcher.next();
    return match ? match->text(group) : std::string();
}

std::string without(std::string_view text, std::string_view characters) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text)
        if (characters.find(ch) == npos) out.push_back(ch);
    return out;
}

// The folder part of a path, as paths are joined here: "" for a bare name, "/" for "/x".
std::string folderOf(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const auto slash = path.rfind('/');
    if (slash == npos) return {};
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

std::string_view lastComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const auto slash = path.rfind('/');
    return slash == npos ? path : path.substr(slash + 1);
}

// A search that only ever moves forward remembers where it last found its text, so a source
// with many openers and no closer is still read once.
class ForwardFind {
public:
    ForwardFind(std::string_view text, std::string_view needle) : text_(text), needle_(needle) {}
    size_t from(size_t start) {
        if (!searched_ || start < start_ || (found_ != npos && start > found_)) {
            found_ = text_.find(needle_, start);
            start_ = start;
            searched_ = true;
        }
        return found_;
    }

private:
    std::string_view text_;
    std::string_view needle_;
    size_t start_ = 0;
    size_t found_ = npos;
    bool searched_ = false;
};

struct Span {
    size_t begin;
    size_t end;
};

// The comments that stripComments removes, in text order, found as the scan of its pattern
// "/[*](.*?)[*]/|//(.*?)\r?\n|"((\[^\n]|[^\n])*)"" (case ignored, "." taking line ends)
// finds them: at each place the first alternative that matches wins, and the scan goes on
// after the match. The string alternative runs to the last double quote of its line (its
// "\[^\n]" can never match, "^" standing after a character); its matches are not kept.
std::vector<Span> commentSpans(std::string_view text) {
    std::vector<Span> kept;
    ForwardFind blockEnd(text, "*/");
    ForwardFind lineEnd(text, "\n");
    ForwardFind stringLineEnd(text, "\n");
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const char ch = text[i];
        if (ch == '/' && i + 1 < n && text[i + 1] == '*') {
            const size_t close = blockEnd.from(i + 2);
            if (close != npos) {
                kept.push_back({i, close + 2});
                i = close + 2;
                continue;
            }
        } else if (ch == '/' && i + 1 < n && text[i + 1] == '/') {
            const size_t feed = lineEnd.from(i + 2);
            if (feed != npos) {
                kept.push_back({i, feed + 1});
                i = feed + 1;
                continue;
            }
        } else if (ch == '"') {
            const size_t feed = stringLineEnd.from(i + 1);
            const size_t limit = feed == npos ? n : feed;
            const size_t quote = text.substr(i + 1, limit - i - 1).rfind('"');
            if (quote != npos) {
                i = i + 1 + quote + 1;
                continue;
            }
        }
        ++i;
    }
    return kept;
}

// Polynomial hashes of every prefix, for comparing any piece of a text with a set of texts in
// constant time.
class PrefixHash {
public:
    explicit PrefixHash(std::string_view text) : prefix_(text.size() + 1, 0), power_(text.size() + 1, 1) {
        for (size_t i = 0; i < text.size(); ++i) {
            prefix_[i + 1] = prefix_[i] * kBase + static_cast<unsigned char>(text[i]) + 1;
            power_[i + 1] = power_[i] * kBase;
        }
    }
    std::uint64_t of(size_t begin, size_t end) const { return prefix_[end] - prefix_[begin] * power_[end - begin]; }
    static std::uint64_t whole(std::string_view text) {
        std::uint64_t h = 0;
        for (char ch : text) h = h * kBase + static_cast<unsigned char>(ch) + 1;
        return h;
    }

private:
    static constexpr std::uint64_t kBase = 1000003;
    std::vector<std::uint64_t> prefix_;
    std::vector<std::uint64_t> power_;
};

// Where a comment text could stand in `text` at each "/*" or "//": a text that stripComments
// keeps ends at the first "*/" (or line feed) after its opener, so at most one candidate starts
// at each place. Calls `visit(begin, end)` for every candidate, in text order.
template <typename Visit>
void commentCandidates(std::string_view text, Visit visit) {
    ForwardFind blockEnd(text, "*/");
    ForwardFind lineEnd(text, "\n");
    for (size_t p = text.find('/'); p != npos && p + 1 < text.size(); p = text.find('/', p + 1)) {
        if (text[p + 1] == '*') {
            const size_t close = blockEnd.from(p + 2);
            if (close != npos) visit(p, close + 2);
        } else if (text[p + 1] == '/') {
            const size_t feed = lineEnd.from(p + 2);
            if (feed != npos) visit(p, feed + 1);
        }
    }
}

class CommentSet {
public:
    explicit CommentSet(const std::vector<std::string_view>& texts) {
        for (auto t : texts) byHash_.emplace(key(t.size(), PrefixHash::whole(t)), t);
    }
    bool holds(std::string_view piece, std::uint64_t hash) const {
        auto [first, last] = byHash_.equal_range(key(piece.size(), hash));
        for (auto it = first; it != last; ++it)
            if (it->second == piece) return true;
        return false;
    }

private:
    static std::uint64_t key(size_t length, std::uint64_t hash) { return hash ^ (length * 0x9E3779B97F4A7C15ull); }
    std::unordered_multimap<std::uint64_t, std::string_view> byHash_;
};

// Removes every occurrence of each text, the texts taken in the given order, each from what
// the ones before left.
std::string removingEach(std::string_view text, const std::vector<std::string_view>& texts) {
    std::string out(text);
    for (auto t : texts) out = replacingAll(out, t, "");
    return out;
}

// Case-insensitive (ASCII) search for "@import".
size_t findImport(std::string_view text, size_t from) {
    static constexpr std::string_view word = "import";
    for (size_t at = text.find('@', from); at != npos; at = text.find('@', at + 1)) {
        if (at + 1 + word.size() > text.size()) return npos;
        bool same = true;
        for (size_t k = 0; k < word.size() && same; ++k) {
            char ch = text[at + 1 + k];
            if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
            same = ch == word[k];
        }
        if (same) return at;
    }
    return npos;
}

// The statements "(@import).*?([;])" (case ignored, "." taking line ends) finds: from an
// "@import" to the next ";". Once no ";" follows, no later "@import" can end either.
std::vector<std::string_view> importStatements(std::string_view text) {
    std::vector<std::string_view> out;
    size_t from = 0;
    for (size_t at; (at = findImport(text, from)) != npos;) {
        const size_t semicolon = text.find(';', at + 7);
        if (semicolon == npos) break;
        out.push_back(text.substr(at, semicolon + 1 - at));
        from = semicolon + 1;
    }
    return out;
}

bool isSassOrStylus(std::string_view extension) { return extension == "sass" || extension == "styl"; }

// The pieces of one "@import" line of the indented syntaxes.
std::vector<std::string> sassPieces(std::string_view line) {
    std::vector<std::string> out;
    const std::string rest = replacingAll(line, "@import", "");
    size_t from = 0;
    while (true) {
        const size_t comma = rest.find(',', from);
        const std::string_view piece = std::string_view(rest).substr(from, comma == npos ? npos : comma - from);
        out.push_back(without(trimWhiteSpace(piece), "'\""));
        if (comma == npos) break;
        from = comma + 1;
    }
    return out;
}

// The texts between quotes inside one statement, cleaned of quotes, "url(" and ")".
std::vector<std::string> statementPieces(std::string_view statement) {
    std::vector<std::string> out;
    for (auto& piece : groupOfAll(P::Quoted, statement, 0))
        out.push_back(without(replacingAll(piece, "url(", ""), "'\")"));
    return out;
}

std::string compassPath(std::string_view text, P dir) {
    const std::string project = groupOfFirst(P::ProjectPath, text, 2);
    if (project.empty()) return {};
    const std::string folder = groupOfFirst(dir, text, 2);
    if (folder.empty()) return {};
    return text::joinPath(project, folder);
}

bool insideRoot(const std::filesystem::path& file, const std::filesystem::path& root) {
    std::error_code error;
    const auto realFile = std::filesystem::canonical(file, error);
    if (error) return false;
    const auto realRoot = std::filesystem::canonical(root, error);
    if (error) return false;
    const std::string f = realFile.string();
    const std::string r = realRoot.string();
    if (f.compare(0, r.size(), r) != 0) return false;
    return f.size() == r.size() || r.back() == '/' || f[r.size()] == '/';
}

}  // namespace

std::vector<std::string> DraventopParser::getCompassFilepath(std::string_view text) {
    return groupOfAll(P::CompassFilepath, text, 2);
}

std::string DraventopParser::getCompassCSSPath(std::string_view text) { return compassPath(text, P::CssDir); }
std::string DraventopParser::getCompassSassPath(std::string_view text) { return compassPath(text, P::SassDir); }

std::vector<std::string> DraventopParser::getCompassComment(std::string_view text, std::string_view lib,
                                                            std::string_view command) {
    const std::string built =
        "((?<!#)#" + std::string(lib) + "-" + std::string(command) + R"(\s*['"])(.*?)(?=['"]))";
    auto regex = Regex::make(built, c);
    if (!regex) return {};
    std::vector<std::string> out;
    Regex::Matcher matcher(*regex, text);
    while (auto match = matcher.next()) out.push_back(match->text(2));
    return out;
}

std::vector<std::string> DraventopParser::getCompassRequire(std::string_view text) {
    return groupOfAll(P::CompassRequire, text, 2);
}

std::vector<std::string> DraventopParser::getCompassErrors(std::string_view text) {
    return groupOfAll(P::CompassErrors, text, 2);
}

std::vector<std::string> DraventopParser::getCompassErrorFile(std::string_view text) {
    return groupOfAll(P::CompassErrorFile, text, 2);
}

std::string DraventopParser::stripJSComments(std::string_view input) {
    // The block comments of /[*]\s*@import(.*?)[*]/ (letter case ignored, "." across lines) in one
    // pass: the pattern costs the rest of the text for every "/* @import" left open.
    static const scanners::Shape open{{scanners::E::Literal, "/*"}, {scanners::E::Spaces}, {scanners::E::Literal, "@import"}};
    static const scanners::Shape close{{scanners::E::Literal, "*/"}};
    scanners::Readable r(input);
    return pattern(P::JsLineImport).replaceAll(scanners::withoutSpans(r.text, scanners::tagSpans(r.text, open, close, true, true)), "");
}

std::string DraventopParser::stripComments(std::string_view text) {
    const std::vector<Span> spans = commentSpans(text);
    if (spans.empty()) return std::string(text);

    // The distinct comment texts, longer first (one may hold another), else in text order.
    std::vector<std::string_view> distinct;
    {
        std::unordered_map<std::string_view, bool> seen;
        for (auto span : spans) {
            auto t = text.substr(span.begin, span.end - span.begin);
            if (seen.emplace(t, true).second) distinct.push_back(t);
        }
        std::stable_sort(distinct.begin(), distinct.end(),
                         [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
    }
    const CommentSet set(distinct);

    // Removing each text in turn removes its spans and also any copy of it elsewhere, such as
    // inside a quoted string, or one that a removal has joined together. Only when there is no
    // such copy is cutting the spans out in one pass the same; otherwise each text is removed
    // in turn.
    bool onlyTheSpans = true;
    {
        const PrefixHash hash(text);
        size_t next = 0;  // the first span not ending before the candidate
        commentCandidates(text, [&](size_t begin, size_t end) {
            if (!onlyTheSpans) return;
            while (next < spans.size() && spans[next].end <= begin) ++next;
            if (next < spans.size() && spans[next].begin == begin) return;  // a span itself
            if (!set.holds(text.substr(begin, end - begin), hash.of(begin, end))) return;
            // A copy inside a longer comment goes with it; anywhere else it would be removed too.
            const bool inside = next < spans.size() && spans[next].begin < begin && end <= spans[next].end;
            if (!inside) onlyTheSpans = false;
        });
    }
    std::string out;
    if (onlyTheSpans) {
        out.reserve(text.size());
        size_t from = 0;
        for (auto span : spans) {
            out.append(text.substr(from, span.begin - from));
            from = span.end;
        }
        out.append(text.substr(from));
        const PrefixHash hash(out);
        commentCandidates(out, [&](size_t begin, size_t end) {
            if (onlyTheSpans && set.holds(std::string_view(out).substr(begin, end - begin), hash.of(begin, end)))
                onlyTheSpans = false;
        });
    }
    if (!onlyTheSpans) out = removingEach(text, distinct);
    return out;
}

std::vector<std::string> DraventopParser::getImports(std::string_view text, std::string_view extension) {
    const std::string stripped = stripComments(text);
    std::vector<std::string> out;
    if (isSassOrStylus(extension)) {
        for (auto& line : groupOfAll(P::SassImportLine, stripped, 0))
            for (auto& piece : sassPieces(line)) out.push_back(std::move(piece));
    } else {
        for (auto statement : importStatements(stripped))
            for (auto& piece : statementPieces(statement)) out.push_back(std::move(piece));
    }
    return out;
}

std::string DraventopParser::getGlobbingImports(std::string_view text, std::string_view extension,
                                                const std::string& file, const ConfigValues& /*withConfig*/,
                                                const ordered_json& /*globbingFiles*/, GlobExpander& engine) {
    std::string working = stripComments(text);

    // Only the pieces that hold "*": the plain names beside them stay as they are.
    std::vector<std::string> globs;
    auto note = [&globs](std::vector<std::string> pieces) {
        for (auto& piece : pieces)
            if (piece.find('*') != npos) globs.push_back(std::move(piece));
    };
    if (isSassOrStylus(extension)) {
        for (auto& line : groupOfAll(P::SassImportLine, working, 0))
            if (line.find('*') != npos) note(sassPieces(line));
    } else {
        for (auto statement : importStatements(working))
            if (statement.find('*') != npos) note(statementPieces(statement));
    }

    const std::string folder = folderOf(file);
    for (const auto& glob : globs) {
        const std::string reply = engine.run(folder, glob);
        std::string replacement;
        if (reply == kGlobbingError) {
            logLine("Globbing Error");
        } else {
            const std::string entries = deleteWhiteSpace(reply);
            size_t from = 0;
            while (true) {
                const size_t comma = entries.find(',', from);
                const std::string entry = entries.substr(from, comma == npos ? npos : comma - from);
                std::string ext = text::extensionOf(entry);
                std::transform(ext.begin(), ext.end(), ext.begin(), ascii::toLower);
                if (ext == "scss" || ext == "sass") replacement += "\"" + entry + "\",";
                if (comma == npos) break;
                from = comma + 1;
            }
            if (!replacement.empty()) replacement.pop_back();
        }
        working = replacingAll(working, "\"" + glob + "\"", replacement);
        working = replacingAll(working, "'" + glob + "'", replacement);
    }
    return working;
}

std::string DraventopParser::buildFromImports(const std::string& path, std::string_view type,
                                              std::string& errorMessage, const std::string& root) {
    const std::string working = stripJSComments(Utilities::stringWithContentsOfFile(path));
    const std::string sourceFolder = folderOf(path);
    const std::string dotType = "." + std::string(type);

    // Each distinct import statement, decided once, in text order.
    std::vector<std::pair<std::string, std::string>> decided;
    std::unordered_set<std::string> seen;
    for (auto& statement : groupOfAll(P::JoinImport, working, 0)) {
        if (!seen.insert(statement).second) continue;
        std::string name = groupOfFirst(P::Quoted, statement, 0);
        const std::string extension = text::extensionOf(name);
        std::string replacement;
        if (!extension.empty() && extension != "min" && extension != type) {
            replacement = "/* Sorry " + std::string(type) + " files only: " + name + " not imported */";
        } else {
            const std::string_view last = lastComponent(name);
            if (last.size() < dotType.size() || last.substr(last.size() - dotType.size()) != dotType) {
                const std::string partial = "_" + std::string(last) + dotType;
                const std::string folder = folderOf(name);
                name = folder.empty() ? partial : text::joinPath(folder, partial);
            }
            const std::string file = sourceFolder.empty() ? name : text::joinPath(sourceFolder, name);
            if (insideRoot(file, root)) {
                replacement = Utilities::stringWithContentsOfFile(file);
            } else {
                replacement = "/* File does not exist: " + name + " not imported */";
                errorMessage = "File does not exist: " + name;
            }
        }
        decided.emplace_back(std::move(statement), std::move(replacement));
    }
    if (decided.empty()) return working;

    // One pass from left to right: pasted text is never read again, so its own imports, "$1"
    // and "\" stay as they are.
    std::vector<const std::pair<std::string, std::string>*> longestFirst;
    for (auto& d : decided) longestFirst.push_back(&d);
    std::stable_sort(longestFirst.begin(), longestFirst.end(),
                     [](auto* a, auto* b) { return a->first.size() > b->first.size(); });
    std::string out;
    out.reserve(working.size());
    size_t i = 0;
    while (i < working.size()) {
        const std::pair<std::string, std::string>* hit = nullptr;
        if (working[i] == '@') {
            for (auto* d : longestFirst)
                if (working.compare(i, d->first.size(), d->first) == 0) {
                    hit = d;
                    break;
                }
        }
        if (!hit) {
            out.push_back(working[i++]);
            continue;
        }
        out += hit->second;
        i += hit->first.size();
        if (i < working.size() && working[i] == ';') ++i;
    }
    return out;
}

std::map<std::string, std::string> DraventopParser::getLessImports(std::string_view text) {
    std::map<std::string, std::string> out;
    for (auto& statement : groupOfAll(P::LessImport, text, 0))
        for (auto& name : groupOfAll(P::Quoted, statement, 0)) out.emplace(without(name, "\""), statement);
    return out;
}

std::string DraventopParser::cleanOutDependentLineComments(std::string_view text) {
    return pattern(P::LessMarker).replaceAll(text, "");
}

CompileResult& DraventopParser::getDependentException(CompileResult& result) {
    const std::string marker = groupOfFirst(P::LessMarker, result.exception, 0);
    if (marker.empty()) return result;
    result.type = "Less Import";
    const std::string inner = replacingAll(replacingAll(marker, "/*#VANTREL#", ""), "#VANTREL#*/", "");
    const size_t bar = inner.find('|');
    result.filePath = inner.substr(0, bar);
    long line = 0;
    if (bar != npos) {
        const size_t nextBar = inner.find('|', bar + 1);
        const std::int64_t value = integerValue(std::string_view(inner).substr(bar + 1, nextBar - bar - 1));
        line = static_cast<long>(std::clamp<std::int64_t>(value, std::numeric_limits<long>::min(),
                                                          std::numeric_limits<long>::max()));
    }
    result.line = line;
    result.exception = cleanOutDependentLineComments(result.exception);
    return result;
}

}  // namespace vantrel
