// Escaping, slugs, byte sizes, prefixes, colours and dates.
#include <cstdio>
#include <cstring>
#include <memory>

#include <unicode/locid.h>
#include <unicode/translit.h>
#include <unicode/unistr.h>

#include "core/Utilities.h"
#include "core/UtilitiesDetail.h"
#include "core/Regex.h"
#include "core/Text.h"

namespace vantrel {

namespace utilities_detail {

// ASCII text takes a fast path that maps only A–Z. A single byte at or above 0x80 sends the whole
// text through ICU instead: it is read as UTF-8 and lowercased with the root locale, so "ÀB"
// becomes "àb".
std::string lowercased(std::string_view text) {
    bool ascii = true;
    for (unsigned char c : text) ascii = ascii && c < 0x80;
    if (ascii) {
        std::string result(text);
        for (auto& c : result) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return result;
    }
    auto unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    std::string result;
    unicode.toLower(icu::Locale::getRoot()).toUTF8String(result);
    return result;
}

// This is the GNU form of strerror_r, which returns a pointer to the message (in `buffer` or in a
// static string) rather than an error code. The message is copied into the returned string before
// `buffer` goes out of scope.
std::string errorText(int error) {
    char buffer[256];
    return ::strerror_r(error, buffer, sizeof buffer);
}

}  // namespace utilities_detail

namespace {

// Transliterates to Latin and then to ASCII; whatever still has no ASCII form is dropped.
// ICU transliterators are not shared between threads, so each thread keeps its own.
std::string toAsciiLossy(std::string_view text) {
    // The lambda runs once per thread. If ICU cannot build the transliterator, the pointer stays
    // null and step 124 is skipped, so non-ASCII characters are simply dropped by the loop below.
    thread_local std::unique_ptr<icu::Transliterator> transliterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> made(icu::Transliterator::createInstance(
            "Any-Latin; Latin-ASCII", UTRANS_FORWARD, status));
        if (U_FAILURE(status)) made.reset();
        return made;
    }();
    auto unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    if (transliterator) transliterator->transliterate(unicode);
    std::string ascii;
    ascii.reserve(static_cast<size_t>(unicode.length()));
    // The loop walks UTF-16 code units. Surrogate halves are at or above 0x80, so characters
    // outside the BMP that were not transliterated disappear.
    for (int32_t i = 0; i < unicode.length(); ++i) {
        char16_t unit = unicode.charAt(i);
        if (unit < 0x80) ascii.push_back(static_cast<char>(unit));
    }
    return ascii;
}

// Returns -1 when the range runs past the end or holds any non-digit; for example, ("x42", 1, 2)
// gives 42. Callers ask for at most four digits, so `value` cannot overflow.
int digitsAt(std::string_view text, size_t at, size_t count) {
    if (at + count > text.size()) return -1;
    int value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

}  // namespace

// The order matters. Backslashes are doubled after the slash step, so a "/" ends as two
// backslashes. Quotes are escaped after the doubling, so their new backslash is not doubled again.
// "\r\n" goes before "\n" and "\r", so a CRLF becomes one " \A " rather than two.
std::string Utilities::escape(std::string_view input) {
    std::string text(input);
    text = text::replacingAll(text, "/", "\\");
    text = text::replacingAll(text, "\\", "\\\\");
    text = text::replacingAll(text, "\"", "\\\"");
    text = text::replacingAll(text, "'", "\\'");
    text = text::replacingAll(text, "\r\n", " \\A ");
    text = text::replacingAll(text, "\n", " \\A ");
    text = text::replacingAll(text, "\r", " \\A ");
    return text;
}

// The text is transliterated, lowercased, stripped of what the pattern disallows, and its
// whitespace runs collapsed. It is cut to 15 bytes before trimming, so "  Hello   World  " becomes
// " hello world " and then "hello-world". Input with nothing left gives "".
std::string Utilities::slugify(std::string_view input) {
    static const auto disallowed = Regex::make("[^a-z0-9\\s-_]", Regex::CaseInsensitive);
    static const auto whitespace = Regex::make("\\s+");
    std::string text = utilities_detail::lowercased(toAsciiLossy(input));
    text = disallowed->replaceAll(text, "");
    text = whitespace->replaceAll(text, " ");
    if (text.size() > 15) text.resize(15);
    auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    text = text.substr(first, text.find_last_not_of(' ') - first + 1);
    text = text::replacingAll(text, " ", "-");
    return text;
}

// Divides while the value is strictly above 1024 and stops at TB. So 1024 stays "1024.00B", while
// 1536 becomes "1.50KB".
std::string Utilities::byteSized(double bytes) {
    static const char* const units[] = {"B", "KB", "MB", "GB", "TB"};
    size_t unit = 0;
    while (bytes > 1024 && unit + 1 < std::size(units)) {
        bytes /= 1024;
        ++unit;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%4.2f%s", bytes, units[unit]);
    return text;
}

// Both sides are lowercased, so the match ignores case. Empty entries are skipped, because an
// empty prefix would match every text.
bool Utilities::hasPrefixFromArray(std::string_view text, const std::vector<std::string>& array) {
    std::string lower = utilities_detail::lowercased(text);
    for (const auto& entry : array) {
        if (!entry.empty() && lower.starts_with(utilities_detail::lowercased(entry))) return true;
    }
    return false;
}

RGBAColor Utilities::colorFromRGB(int red, int green, int blue) {
    return colorFromRGB(red, green, blue, 255);
}

// Each channel is divided by 255 without clamping. Inputs outside 0–255 give components outside
// 0–1.
RGBAColor Utilities::colorFromRGB(int red, int green, int blue, int alpha) {
    return {red / 255.0, green / 255.0, blue / 255.0, alpha / 255.0};
}

std::optional<Utilities::Date> Utilities::dateFromJsonDate(std::string_view text) {
    using namespace std::chrono;
    // yyyy-MM-dd, optionally followed by THH:mm[:ss[.fraction]] and Z or ±HH[:]mm.
    int year = digitsAt(text, 0, 4), month = digitsAt(text, 5, 2), day = digitsAt(text, 8, 2);
    // text[4] and text[7] can be read here because the day digits at 8–9 were found, so the text
    // has at least ten characters.
    if (year < 0 || month < 0 || day < 0 || text[4] != '-' || text[7] != '-') return std::nullopt;
    year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                        std::chrono::day(static_cast<unsigned>(day))};
    // `ok()` rejects a month of 13, or day 31 of a 30-day month.
    if (!date.ok()) return std::nullopt;
    Date result = sys_days(date);
    size_t at = 10;
    // A bare date means midnight UTC.
    if (at == text.size()) return result;
    if (text[at] != 'T' && text[at] != 't' && text[at] != ' ') return std::nullopt;
    // When the minute digits exist, so does text[at + 3], which makes the colon check in bounds.
    int hour = digitsAt(text, at + 1, 2), minute = digitsAt(text, at + 4, 2);
    if (hour < 0 || minute < 0 || text[at + 3] != ':' || hour > 23 || minute > 59) {
        return std::nullopt;
    }
    result += hours(hour) + minutes(minute);
    at += 6;
    if (at < text.size() && text[at] == ':') {
        int second = digitsAt(text, at + 1, 2);
        // A value of 60 is accepted, and adding 60 seconds rolls over into the next minute.
        if (second < 0 || second > 60) return std::nullopt;
        result += seconds(second);
        at += 3;
        if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
            ++at;
            long long nanos = 0;
            int digits = 0;
            // Digits beyond the ninth are consumed but ignored. Fewer digits are scaled up, so
            // ".5" becomes 500000000 ns. `duration_cast` then truncates to the resolution of
            // `Date`.
            for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits) {
                if (digits < 9) nanos = nanos * 10 + (text[at] - '0');
            }
            if (digits == 0) return std::nullopt;
            for (int i = digits; i < 9; ++i) nanos *= 10;
            result += duration_cast<Date::duration>(nanoseconds(nanos));
        }
    }
    if (at == text.size()) return result;  // no zone: UTC
    // "Z" is accepted only as the last character.
    if ((text[at] == 'Z' || text[at] == 'z') && at + 1 == text.size()) return result;
    if (text[at] != '+' && text[at] != '-') return std::nullopt;
    int sign = text[at] == '+' ? 1 : -1;
    // The accepted forms are "+HH", "+HHMM" and "+HH:MM". A missing or non-digit part gives -1,
    // which step 247 rejects.
    int offsetHours = digitsAt(text, at + 1, 2);
    size_t next = at + 3;
    int offsetMinutes = 0;
    if (next < text.size()) {
        if (text[next] == ':') ++next;
        offsetMinutes = digitsAt(text, next, 2);
        next += 2;
    }
    if (offsetHours < 0 || offsetHours > 23 || offsetMinutes < 0 || offsetMinutes > 59 ||
        next != text.size()) {
        return std::nullopt;
    }
    // Local time minus its offset gives UTC. For example, "yyyy-MM-ddT10:30+02:00" yields 08:30
    // UTC.
    return result - sign * (hours(offsetHours) + minutes(offsetMinutes));
}

std::string Utilities::jsonDateFromDate(Date date) {
    using namespace std::chrono;
    // Flooring (not truncating) keeps instants before the epoch on the correct day. The output
    // always carries three fraction digits and "Z", so it parses back through `dateFromJsonDate`
    // at millisecond precision.
    auto millis = floor<milliseconds>(date);
    auto day = floor<days>(millis);
    year_month_day ymd(day);
    hh_mm_ss<milliseconds> time(millis - day);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ",
                  static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()), static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()),
                  static_cast<int>(time.subseconds().count()));
    return text;
}

}  // namespace vantrel
