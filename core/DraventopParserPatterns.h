#pragma once
// The scanners' fixed patterns: each table is compiled once for the run and shared by every
// thread (a compiled Regex is immutable); each call makes its own matcher.
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/Text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/Log.h"
#include "core/Regex.h"

namespace vantrel::scanners {

struct PatternSpec {
    const char* pattern;
    unsigned options;
};

// Compiles every pattern of a fixed table. They are constants of the program, so one that does
// not compile is a fault of the build: it is logged and the program stops.
template <size_t N>
std::vector<Regex> compileAll(const PatternSpec (&specs)[N]) {
    std::vector<Regex> out;
    out.reserve(N);
    for (const auto& spec : specs) {
        std::string error;
        auto regex = Regex::make(spec.pattern, spec.options, &error);
        if (!regex) {
            logLine(std::string("scanner pattern does not compile: ") + spec.pattern + ", " + error);
            std::abort();
        }
        out.push_back(std::move(*regex));
    }
    return out;
}

// ---- Pieces of the single-pass scanners ------------------------------------------------------
// They read the text as the pattern engine does (callers repair text that is not UTF-8 first),
// so that a scanner written as one pass gives exactly the matches of the pattern it stands for.

// The length of the line terminator at `i` that stops a pattern's "." (LF, VT, FF, CR, U+0085,
// U+2028, U+2029); 0 when there is none.
inline size_t terminatorAt(std::string_view text, size_t i) {
    const auto ch = static_cast<unsigned char>(text[i]);
    if (ch >= 0x0A && ch <= 0x0D) return 1;
    if (ch == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) return 2;
    if (ch == 0xE2 && i + 2 < text.size() && text[i + 1] == '\x80' && (text[i + 2] == '\xA8' || text[i + 2] == '\xA9'))
        return 3;
    return 0;
}

// Where the white space that a pattern's "\s*" takes from `i` ends (at most `end`).
inline size_t spacesFrom(std::string_view text, size_t i, size_t end) {
    const auto* data = reinterpret_cast<const uint8_t*>(text.data());
    while (i < end) {
        int32_t at = static_cast<int32_t>(i);
        UChar32 ch;
        U8_NEXT(data, at, static_cast<int32_t>(end), ch);
        if (ch < 0 || !u_isUWhiteSpace(ch)) break;
        i = static_cast<size_t>(at);
    }
    return i;
}

// Whether `word` (lower-case ASCII when `anyCase`) stands at `i`, before `end`.
inline bool wordAt(std::string_view text, size_t i, size_t end, std::string_view word, bool anyCase) {
    if (i > end || end - i < word.size()) return false;
    for (size_t k = 0; k < word.size(); ++k) {
        char ch = text[i + k];
        if (anyCase && ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        if (ch != word[k]) return false;
    }
    return true;
}

// The first occurrence of `word` at or after `from` that ends by `end`; npos when none.
inline size_t findWord(std::string_view text, size_t from, size_t end, std::string_view word, bool anyCase) {
    if (!anyCase) {
        const size_t at = text.substr(0, end).find(word, from);
        return at;
    }
    for (size_t i = from; i + word.size() <= end; ++i)
        if (wordAt(text, i, end, word, true)) return i;
    return std::string_view::npos;
}

// A search for the next place at or after a position, remembered: asked again from a later
// position that the remembered answer still lies beyond, it answers at once, so a scan that asks
// from ever later positions costs one walk of the text in all.
template <typename Find>
class NextFrom {
public:
    explicit NextFrom(Find find) : find_(std::move(find)) {}
    size_t operator()(size_t from) {
        if (!known_ || from < asked_ || (found_ != std::string_view::npos && from > found_)) {
            found_ = find_(from);
            known_ = true;
        }
        asked_ = from;
        return found_;
    }

private:
    Find find_;
    bool known_ = false;
    size_t asked_ = 0;
    size_t found_ = std::string_view::npos;
};

// The next line terminator (`terminatorAt`) at or after a position and before `end`, remembered
// as `NextFrom` remembers; npos when there is none.
inline auto nextTerminator(std::string_view text, size_t end) {
    return NextFrom([text, end](size_t from) {
        for (size_t i = from; i < end; ++i)
            if (terminatorAt(text, i)) return i;
        return std::string_view::npos;
    });
}

// Tag-like matches open(.*?)close, where each shape is a row of fixed texts (letter case ignored
// when asked, compared as lower-case ASCII), \s* and [A-Za-z0-9_-]*, in one pass: an opener is
// read where it stands, and the first closer at or after a position is looked up at most once for
// every stretch of text, as the openers come in order.
enum class E { Literal, Spaces, Name };  // a fixed text, \s*, [A-Za-z0-9_-]*
struct Element {
    E kind;
    std::string_view text = {};
};
using Shape = std::vector<Element>;

inline bool isNameChar(char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' || ch == '-';
}

// Where `shape` ends when it stands at `i`; npos when it does not. Every element takes all it
// can: in these shapes what follows an element never begins with what the element takes.
inline size_t shapeAt(std::string_view text, size_t i, const Shape& shape, bool anyCase) {
    for (const auto& element : shape) {
        switch (element.kind) {
            case E::Literal:
                if (!wordAt(text, i, text.size(), element.text, anyCase)) return std::string_view::npos;
                i += element.text.size();
                break;
            case E::Spaces: i = spacesFrom(text, i, text.size()); break;
            case E::Name:
                while (i < text.size() && isNameChar(text[i])) ++i;
                break;
        }
    }
    return i;
}

struct TagSpan {
    size_t begin, contentBegin, contentEnd, end;
};

// Every non-overlapping match of open(.*?)close, left to right; `acrossLines` lets "." take
// line terminators. `first` stops at the first match. Both shapes begin with a literal.
inline std::vector<TagSpan> tagSpans(std::string_view text, const Shape& open, const Shape& close, bool acrossLines,
                              bool anyCase, bool first = false) {
    constexpr size_t npos = std::string_view::npos;
    std::vector<TagSpan> out;
    NextFrom closing([&](size_t from) {
        for (size_t at = findWord(text, from, text.size(), close[0].text, anyCase); at != npos;
             at = findWord(text, at + 1, text.size(), close[0].text, anyCase))
            if (shapeAt(text, at, close, anyCase) != npos) return at;
        return npos;
    });
    auto terminator = nextTerminator(text, text.size());
    for (size_t at = findWord(text, 0, text.size(), open[0].text, anyCase); at != npos;) {
        const size_t contentBegin = shapeAt(text, at, open, anyCase);
        if (contentBegin == npos) {
            at = findWord(text, at + 1, text.size(), open[0].text, anyCase);
            continue;
        }
        const size_t contentEnd = closing(contentBegin);
        if (contentEnd == npos) break;  // no closer further on, for this opener or any later one
        if (!acrossLines) {
            const size_t stop = terminator(contentBegin);
            if (stop != npos && stop < contentEnd) {
                at = findWord(text, at + 1, text.size(), open[0].text, anyCase);
                continue;
            }
        }
        const size_t end = shapeAt(text, contentEnd, close, anyCase);
        out.push_back({at, contentBegin, contentEnd, end});
        if (first) break;
        at = findWord(text, end, text.size(), open[0].text, anyCase);
    }
    return out;
}

// A span's bounds in the text, whichever scanner gave it.
inline size_t beginOf(const TagSpan& span) { return span.begin; }
inline size_t endOf(const TagSpan& span) { return span.end; }
inline size_t beginOf(const std::pair<size_t, size_t>& span) { return span.first; }
inline size_t endOf(const std::pair<size_t, size_t>& span) { return span.second; }

// The text of each span, in order.
template <typename Span>
std::vector<std::string> textsOf(std::string_view text, const std::vector<Span>& spans) {
    std::vector<std::string> out;
    out.reserve(spans.size());
    for (const auto& span : spans) out.emplace_back(text.substr(beginOf(span), endOf(span) - beginOf(span)));
    return out;
}

// The text without its spans (left to right, none overlapping another).
template <typename Span>
std::string withoutSpans(std::string_view text, const std::vector<Span>& spans) {
    std::string out;
    out.reserve(text.size());
    size_t kept = 0;
    for (const auto& span : spans) {
        out.append(text.substr(kept, beginOf(span) - kept));
        kept = endOf(span);
    }
    out.append(text.substr(kept));
    return out;
}

// The text as the pattern engine reads it: bytes that are not UTF-8 become U+FFFD.
struct Readable {
    explicit Readable(std::string_view input)
        : repaired(text::isValidUtf8(input) ? std::string() : text::replacingInvalidUtf8(input)),
          text(repaired.empty() ? input : std::string_view(repaired)) {}
    std::string repaired;
    std::string_view text;
};

// The matches of (?<=marker).*?(?=closer), letter case ignored, in the region [start, end) of the
// text alone, as [begin, end) ranges: the text after each `marker` up to the first `closer`, where
// "." stops at a line terminator; an empty `closer` stands for "$" (the region's end, or a
// terminator that ends it). A marker inside an earlier match is passed over, as the engine's
// search goes on from the end of a match. Each position is read a bounded number of times.
inline std::vector<std::pair<size_t, size_t>> markedSpans(std::string_view text, size_t start, size_t end,
                                                          std::string_view marker, std::string_view closer) {
    constexpr size_t npos = std::string_view::npos;
    std::vector<std::pair<size_t, size_t>> out;
    auto terminator = nextTerminator(text, end);
    NextFrom closing([&](size_t from) { return findWord(text, from, end, closer, true); });
    size_t from = start;  // where the next match may begin
    for (size_t at = findWord(text, start, end, marker, true); at != npos; at = findWord(text, at + 1, end, marker, true)) {
        const size_t begin = at + marker.size();
        if (begin < from) continue;
        const size_t stop = terminator(begin);
        size_t finish = npos;
        if (closer.empty()) {
            if (stop == npos) finish = end;
            else if (stop + terminatorAt(text, stop) == end) finish = stop;
        } else if (const size_t q = closing(begin); q != npos && (stop == npos || q <= stop)) {
            finish = q;
        } else if (q == npos) {
            break;  // no closer further on: no later marker finds one either
        }
        if (finish == npos) continue;
        out.emplace_back(begin, finish);
        from = finish == begin ? begin + 1 : finish;
    }
    return out;
}

}  // namespace vantrel::scanners
