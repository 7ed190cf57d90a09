#pragma once
// A thin wrapper over ICU regular expressions (look-behind, look-ahead, lazy quantifiers).
// Texts go in and come out as UTF-8; match positions are byte offsets into the UTF-8 text.
// A compiled Regex is immutable and safe to share between threads.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>


namespace vantrel {

class Regex {
public:
    enum Option : unsigned {
        None = 0,
        CaseInsensitive = 1u << 0,  // c
        Multiline = 1u << 1,        // m: ^ and $ match at every line
        DotAll = 1u << 2,           // s: . matches line ends
    };

    struct Group {
        bool matched = false;
        size_t begin = 0;  // byte offsets into the searched text
        size_t end = 0;
        std::string text;
    };
    struct Match {
        std::vector<Group> groups;  // groups[0] is the whole match
        const std::string& text(size_t group = 0) const;
        bool has(size_t group) const { return group < groups.size() && groups[group].matched; }
    };

    // Compiles a pattern; nothing (with `error` filled) when the pattern is invalid.
    static std::optional<Regex> make(std::string_view pattern, unsigned options = None,
                                     std::string* error = nullptr);

    bool matches(std::string_view text) const;  // anywhere in the text
    std::optional<Match> firstMatch(std::string_view text, size_t fromByte = 0) const;
    std::vector<Match> allMatches(std::string_view text) const;
    // Replaces every match; "$1" in the template names a group, "\$" is a literal dollar.
    std::string replaceAll(std::string_view text, std::string_view replacement) const;
    std::string replaceFirst(std::string_view text, std::string_view replacement) const;

    // Repeated matching over one text, converted once. Not shared between threads: each caller
    // makes its own from a shared Regex.
    class Matcher;

    // Escapes a text so that it matches itself literally.
    static std::string escapedPattern(std::string_view text);
    // Escapes a text for use as a literal replacement template.
    static std::string escapedTemplate(std::string_view text);

private:
    friend class Matcher;
    struct Impl;
    explicit Regex(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
    std::shared_ptr<const Impl> impl_;
};

class Regex::Matcher {
public:
    Matcher(const Regex& regex, std::string_view text);
    ~Matcher();
    Matcher(const Matcher&) = delete;
    Matcher& operator=(const Matcher&) = delete;

    // The next match after the previous one (none overlapping, in text order); nothing at the
    // end, after a time-out or after any other failure of the engine.
    std::optional<Match> next();

    // Limits matching to the bytes [begin, end) as if they were the whole text: "^", "$" and
    // look-arounds see neither side of it. Starts matching anew at `begin`. Offsets must lie
    // on character boundaries of the searched text; they are clamped to its length.
    void limitTo(size_t begin, size_t end);

    // Gives up any search that runs longer than about `limit` (0: no limit, the default).
    // The engine counts its own steps, so the time is approximate.
    void setTimeLimit(std::chrono::milliseconds limit);

    // The last search ran out of time / failed in the engine (time-out, stack, memory).
    bool timedOut() const { return timedOut_; }
    bool failed() const { return failed_; }

    // The searched text as UTF-8: the given text, with any ill-formed bytes replaced by U+FFFD.
    // Match offsets and limitTo() use this text's bytes.
    const std::string& text() const { return text_; }

private:
    struct State;
    std::unique_ptr<State> state_;
    std::string text_;
    bool timedOut_ = false;
    bool failed_ = false;
};

}  // namespace vantrel
