#pragma once
// A thin wrapper over ICU regular expressions (look-behind, look-ahead, lazy quantifiers).
// Texts go in and come out as UTF-8; match positions are byte offsets into the UTF-8 text.
// A compiled Regex is immutable and safe to share between threads.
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

    // Escapes a text so that it matches itself literally.
    static std::string escapedPattern(std::string_view text);
    // Escapes a text for use as a literal replacement template.
    static std::string escapedTemplate(std::string_view text);

private:
    struct Impl;
    explicit Regex(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
    std::shared_ptr<const Impl> impl_;
};

}  // namespace vantrel
