#pragma once
// Runs a test under another C library locale, as the program runs once Qt has set the locale
// from the environment; the locale before is put back at the end. A machine without the locale
// leaves the locale as it was: `active()` is then false and the test skips.
#include <cctype>
#include <clocale>
#include <string>

namespace vantrel::test {

// Locales whose decimal separator is a comma (the test command makes them).
inline constexpr const char* kCommaLocales[] = {"de_DE.UTF-8", "fr_FR.UTF-8", "ru_RU.UTF-8"};

class ScopedCLocale {
public:
    explicit ScopedCLocale(const char* name) {
        const char* before = std::setlocale(LC_ALL, nullptr);
        before_ = before ? before : "C";
        active_ = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~ScopedCLocale() { std::setlocale(LC_ALL, before_.c_str()); }
    ScopedCLocale(const ScopedCLocale&) = delete;
    ScopedCLocale& operator=(const ScopedCLocale&) = delete;

    bool active() const { return active_; }

private:
    std::string before_;
    bool active_ = false;
};

// The Turkish locale, where the C library's tolower('I') is 'I' (the capital of a dotless i).
// Tests skip when the machine lacks it: `turkishLocaleMissing()` says why, or is empty.
inline std::string turkishLocaleMissing(const ScopedCLocale& locale) {
    if (!locale.active()) return "the locale tr_TR.UTF-8 is not installed (scripts/install-deps.sh --tests makes it)";
    if (std::tolower('I') != 'I') return "this C library folds 'I' to 'i' under tr_TR.UTF-8";
    return "";
}

}  // namespace vantrel::test
