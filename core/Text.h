#pragma once
// Small text and path helpers that every floor uses: UTF-8 validity and repair, trimming, hex
// digits, a file name's extension, tags put before a page's last "</body>", and random ids.
// Pure functions, safe on any thread; none throws. Also the name the application gives itself
// when it fetches its own preview pages.
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace vantrel::text {

// The User-Agent of the application's own fetches of its preview pages (the static export's
// crawl); the preview server sends such pages without live-refresh tags.
inline constexpr std::string_view kOwnUserAgent = "Vantrel";
// The header with which the preview server marks, for its own fetches, a page that is its error
// page (a template that failed to render): the error's title and reason on one line.
inline constexpr std::string_view kPageErrorHeader = "X-Vantrel-Error";

// Well-formed UTF-8: no stray or truncated sequences, no overlong forms, no surrogates, nothing
// above U+10FFFF.
bool isValidUtf8(std::string_view bytes);
// Where the first ill-formed sequence begins; nothing for well-formed UTF-8.
std::optional<size_t> firstInvalidUtf8(std::string_view bytes);
// How many bytes of `text` a cut at most `most` bytes long keeps, so that no UTF-8 sequence is
// cut: `most` itself, or less at a character's start; the whole length when it is no longer.
size_t wholeCharactersWithin(std::string_view text, size_t most);
// The bytes with every ill-formed sequence replaced by U+FFFD (one per maximal ill-formed part,
// as the Unicode standard recommends); valid text comes back unchanged.
std::string replacingInvalidUtf8(std::string_view bytes);

// The text without the given characters at either end.
inline constexpr std::string_view kWhiteSpace = " \t\r\n\v\f";
std::string_view trim(std::string_view text, std::string_view characters = kWhiteSpace);

// The value of a hexadecimal digit in either case, -1 for any other character.
constexpr int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The extension of the path's last "/"-separated component, without the dot and in its own
// letter case; "" when the name has no dot, or its only dot begins it (".htaccess").
std::string extensionOf(std::string_view path);

// `base` joined with a relative part by path rules: exactly one "/" between them and no trailing
// "/" ("/" itself stays "/"); an empty part (or one of slashes only) gives `base` without its
// trailing "/". Plain text: "." and ".." are not resolved.
std::string joinPath(std::string_view base, std::string_view part);

// Every non-overlapping occurrence of `what`, left to right, replaced by `with`; the text as it is
// when `what` is empty.
std::string replacingAll(std::string_view text, std::string_view what, std::string_view with);

// The path without its trailing "/"s; "/" itself stays "/".
std::string_view withoutTrailingSlashes(std::string_view path);

// The text with "&", "<", ">", '"' and "'" written as character references.
std::string escapeHtml(std::string_view text);

// `page` with each placeholder of `fills` replaced by its value, in one pass from the start, so
// that a placeholder inside a value stays text.
std::string fillingPlaceholders(std::string_view page,
                                std::initializer_list<std::pair<std::string_view, std::string_view>> fills);
// The application's error page (`page`, the text of its template) filled in that way: "{error}"
// with the error ("Error parsing Liquid" when it is empty), "{project}" and "{title}" with the
// title, both HTML-escaped, and "{live}" with the live-refresh tags as they are.
std::string errorDetailPage(std::string_view page, std::string_view error, std::string_view title,
                            std::string_view live);

// The text with `tags` inserted before its last closing body tag ("</body>" in any letter case,
// HTML white space allowed before the ">": "</BODY>", "</Body >"); the text as it is when it has
// none. Linear in the text's length.
std::string insertingBeforeLastBody(std::string_view text, std::string_view tags);

// Numbers for a machine to read (a child's argument, a setting, a line a script parses): "." as
// the decimal point and no grouping, whatever the C library's locale. `decimalText`: the
// shortest text that reads back as `value` (5 as "5", 0.1 as "0.1", 1e21 as "1e+21");
// `fixedText`: `places` digits after the point, as printf's "%.Nf"; `generalText`: `significant`
// digits, as printf's "%.Ng". Not-a-number and the infinities come out as "nan", "inf", "-inf".
std::string decimalText(double value);
std::string fixedText(double value, int places);
std::string generalText(double value, int significant);

// A random version-4 id in the 8-4-4-4-12 form, upper-case hex, from the system's
// cryptographic random source.
std::string randomUuid();
// 16 bytes in that form, as they are (no version or variant bits set).
std::string uuidText(std::span<const unsigned char, 16> bytes);

}  // namespace vantrel::text
