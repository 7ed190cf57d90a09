#pragma once
// The C library's locale for one scope, as Qt sets it from a user's environment at start, and
// the earlier one put back afterwards. A machine without the locale leaves the locale as it was:
// `active()` is then false and the test skips.
#include <clocale>
#include <string>

namespace vantrel::testing {

// Locales whose decimal separator is a comma (the test command makes them).
inline constexpr const char* kCommaLocales[] = {"de_DE.UTF-8", "fr_FR.UTF-8", "ru_RU.UTF-8"};

class ScopedCLocale {
public:
    explicit ScopedCLocale(const char* name) {
        const char* now = std::setlocale(LC_ALL, nullptr);
        before_ = now ? now : "C";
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

}  // namespace vantrel::testing
