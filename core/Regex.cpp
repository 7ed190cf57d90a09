/*
 * Wraps ICU's UTF-16 regular expressions for UTF-8 callers. Each call converts the text, builds a
 * table from UTF-16 index to UTF-8 byte offset with utf8Offsets, and reports groups through it, so
 * positions are byte offsets. The compiled pattern sits in a shared Impl that is only read, and
 * every search makes its own ICU matcher. Matcher keeps its converted text, table and engine
 * between next() calls, and limitTo() swaps the engine's input for a piece of that text.
 */
#include "core/Regex.h"

#include <algorithm>
#include <climits>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "core/Text.h"

namespace vantrel {

// Held through a shared pointer to const, so copies of a Regex share one compiled pattern.
struct Regex::Impl {
    std::unique_ptr<icu::RegexPattern> pattern;
};

namespace {

icu::UnicodeString fromUtf8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Maps UTF-16 indices of a converted text to byte offsets in its UTF-8 form.
std::vector<size_t> utf8Offsets(const icu::UnicodeString& text) {
    // One entry per UTF-16 unit plus one for the end, so an end index equal to the length maps
    // too.
    std::vector<size_t> offsets(static_cast<size_t>(text.length()) + 1, 0);
    size_t bytes = 0;
    int32_t i = 0;
    while (i < text.length()) {
        UChar32 c = text.char32At(i);
        int32_t units = U16_LENGTH(c);
        size_t width = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        // Both units of a surrogate pair map to their character's start. For "a€𝄞" the table is 0,
        // 1, 4, 4, 8: the euro sign takes one unit and 3 bytes, the clef two units and 4 bytes.
        for (int32_t k = 0; k < units && i + k < text.length(); ++k) offsets[i + k] = bytes;
        bytes += width;
        i += units;
    }
    offsets[text.length()] = bytes;
    return offsets;
}

Regex::Match readMatch(icu::RegexMatcher& m, const std::vector<size_t>& offsets) {
    Regex::Match match;
    UErrorCode status = U_ZERO_ERROR;
    int32_t count = m.groupCount();
    match.groups.resize(static_cast<size_t>(count) + 1);
    for (int32_t g = 0; g <= count; ++g) {
        status = U_ZERO_ERROR;
        int32_t s = m.start(g, status);
        int32_t e = m.end(g, status);
        // A group that took no part in the match has start -1 and stays unmatched with empty text.
        if (U_FAILURE(status) || s < 0) continue;
        auto& group = match.groups[static_cast<size_t>(g)];
        group.matched = true;
        group.begin = offsets[static_cast<size_t>(s)];
        group.end = offsets[static_cast<size_t>(e)];
        status = U_ZERO_ERROR;
        group.text = toUtf8(m.group(g, status));
    }
    return match;
}

}  // namespace

const std::string& Regex::Match::text(size_t group) const {
    static const std::string empty;
    // An unmatched or out-of-range group gives a static empty text instead of failing.
    return has(group) ? groups[group].text : empty;
}

std::optional<Regex> Regex::make(std::string_view pattern, unsigned options, std::string* error) {
    uint32_t flags = 0;
    if (options & CaseInsensitive) flags |= UREGEX_CASE_INSENSITIVE;
    if (options & Multiline) flags |= UREGEX_MULTILINE;
    if (options & DotAll) flags |= UREGEX_DOTALL;
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(fromUtf8(pattern), flags, parseError, status));
    if (U_FAILURE(status) || !compiled) {
        if (error) *error = std::string("invalid pattern: ") + u_errorName(status);
        return std::nullopt;
    }
    auto impl = std::make_shared<Impl>();
    impl->pattern = std::move(compiled);
    return Regex(std::move(impl));
}

bool Regex::matches(std::string_view text) const {
    return firstMatch(text).has_value();
}

std::optional<Regex::Match> Regex::firstMatch(std::string_view text, size_t fromByte) const {
    auto input = fromUtf8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(input, status));
    if (U_FAILURE(status)) return std::nullopt;
    auto offsets = utf8Offsets(input);
    int32_t start = 0;
    if (fromByte > 0) {
        while (start < input.length() && offsets[static_cast<size_t>(start)] < fromByte) ++start;
    }
    status = U_ZERO_ERROR;
    if (!m->find(start, status) || U_FAILURE(status)) return std::nullopt;
    return readMatch(*m, offsets);
}

std::vector<Regex::Match> Regex::allMatches(std::string_view text) const {
    std::vector<Match> out;
    auto input = fromUtf8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(input, status));
    if (U_FAILURE(status)) return out;
    auto offsets = utf8Offsets(input);
    while (m->find()) out.push_back(readMatch(*m, offsets));
    return out;
}

std::string Regex::replaceAll(std::string_view text, std::string_view replacement) const {
    auto input = fromUtf8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(input, status));
    // On an engine failure the text comes back unchanged instead of an error.
    if (U_FAILURE(status)) return std::string(text);
    auto result = m->replaceAll(fromUtf8(replacement), status);
    if (U_FAILURE(status)) return std::string(text);
    return toUtf8(result);
}

std::string Regex::replaceFirst(std::string_view text, std::string_view replacement) const {
    auto input = fromUtf8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(input, status));
    if (U_FAILURE(status)) return std::string(text);
    auto result = m->replaceFirst(fromUtf8(replacement), status);
    if (U_FAILURE(status)) return std::string(text);
    return toUtf8(result);
}

struct Regex::Matcher::State {
    icu::UnicodeString input;
    std::unique_ptr<icu::RegexMatcher> matcher;
    std::vector<size_t> offsets;     // UTF-16 index -> byte offset
    std::vector<int32_t> unitAt;     // byte offset -> UTF-16 index, made on first use
    icu::UnicodeString piece;        // the part limitTo() chose, aliasing `input`
    int32_t base = 0;                // where `piece` begins in `input`
    bool stopped = false;
};

Regex::Matcher::Matcher(const Regex& regex, std::string_view text) : state_(std::make_unique<State>()) {
    // Ill-formed bytes are replaced first so text_ and the converted input hold the same
    // characters. This keeps the offset table valid for slicing text_.
    text_ = text::isValidUtf8(text) ? std::string(text) : text::replacingInvalidUtf8(text);
    state_->input = fromUtf8(text_);
    UErrorCode status = U_ZERO_ERROR;
    state_->matcher.reset(regex.impl_->pattern->matcher(state_->input, status));
    if (U_FAILURE(status) || !state_->matcher) {
        state_->matcher.reset();
        failed_ = true;
        state_->stopped = true;
        return;
    }
    state_->offsets = utf8Offsets(state_->input);
}

Regex::Matcher::~Matcher() = default;

std::optional<Regex::Match> Regex::Matcher::next() {
    if (state_->stopped) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const bool found = state_->matcher->find(status);
    if (U_FAILURE(status)) {
        // timedOut_ and failed_ stay set once raised, and `stopped` makes every later next()
        // return nothing.
        timedOut_ = timedOut_ || status == U_REGEX_TIME_OUT;
        failed_ = true;
        state_->stopped = true;
        return std::nullopt;
    }
    if (!found) return std::nullopt;
    auto& m = *state_->matcher;
    Match match;
    const int32_t count = m.groupCount();
    match.groups.resize(static_cast<size_t>(count) + 1);
    for (int32_t g = 0; g <= count; ++g) {
        status = U_ZERO_ERROR;
        const int32_t start = m.start(g, status);
        const int32_t end = m.end(g, status);
        if (U_FAILURE(status) || start < 0) continue;
        auto& group = match.groups[static_cast<size_t>(g)];
        group.matched = true;
        // Engine indices are relative to the piece chosen by limitTo(); adding `base` turns them
        // into indices of the whole input before the byte lookup.
        group.begin = state_->offsets[static_cast<size_t>(state_->base + start)];
        group.end = state_->offsets[static_cast<size_t>(state_->base + end)];
        // Group text is sliced from text_ by byte offsets rather than converted back from UTF-16.
        group.text = text_.substr(group.begin, group.end - group.begin);
    }
    return match;
}

void Regex::Matcher::limitTo(size_t begin, size_t end) {
    if (!state_->matcher) return;
    auto& unitAt = state_->unitAt;
    if (unitAt.empty()) {
        const auto& offsets = state_->offsets;
        unitAt.assign(text_.size() + 1, -1);
        // Walking units downward lets the lead unit of a surrogate pair win over the trail unit
        // that shares its byte offset.
        for (size_t u = offsets.size(); u-- > 0;) unitAt[offsets[u]] = static_cast<int32_t>(u);
        for (size_t b = text_.size(); b-- > 0;)
            if (unitAt[b] < 0) unitAt[b] = unitAt[b + 1];
    }
    end = std::min(end, text_.size());
    begin = std::min(begin, end);
    // The engine's own regions let look-behind see text before them, so the piece becomes the
    // matcher's whole input (an alias of the converted text, not a copy).
    state_->base = unitAt[begin];
    state_->piece = state_->input.tempSubString(unitAt[begin], unitAt[end] - unitAt[begin]);
    state_->matcher->reset(state_->piece);
}

void Regex::Matcher::setTimeLimit(std::chrono::milliseconds limit) {
    if (!state_->matcher) return;
    UErrorCode status = U_ZERO_ERROR;
    // The engine takes an int32_t, so negative limits become 0 and larger ones INT32_MAX.
    const auto ms = std::clamp<long long>(limit.count(), 0, INT32_MAX);
    state_->matcher->setTimeLimit(static_cast<int32_t>(ms), status);
}

std::string Regex::escapedPattern(std::string_view text) {
    std::string out = "\\Q";
    std::string rest(text);
    size_t pos;
    while ((pos = rest.find("\\E")) != std::string::npos) {
        // Inside \Q...\E a literal "\E" would end the quote. So the quote is closed, an escaped
        // backslash plus E is written, and the quote is reopened: "a\Eb" becomes \Qa\E\\E\Qb\E.
        out += rest.substr(0, pos) + "\\E\\\\E\\Q";
        rest = rest.substr(pos + 2);
    }
    out += rest + "\\E";
    return out;
}

std::string Regex::escapedTemplate(std::string_view text) {
    std::string out;
    for (char c : text) {
        // Backslash and dollar are the characters the replacement template treats specially, so
        // each gets a backslash: "$1" becomes "\$1".
        if (c == '\\' || c == '$') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

}  // namespace vantrel
