/*
 * Each formatter answers one question: is the whole proposed text allowed? validate maps that
 * answer to Acceptable or Invalid, never Intermediate, so Qt rejects a refused edit outright
 * instead of letting it through for later fixup.
 */
#include "ui/forms/Formatters.h"

namespace vantrel {
namespace {


// Only ASCII letters and digits pass; a letter such as é or a digit from another script is
// refused.
bool asciiAlphanumeric(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
}

bool onlyAlphanumericOr(const QString& text, const char* extra) {
    // The extra set is read as Latin-1, so each byte of it is one more allowed character.
    const QLatin1StringView set(extra);
    for (QChar c : text)
        if (!asciiAlphanumeric(c) && !set.contains(c)) return false;
    return true;
}

}  // namespace

QValidator::State Formatter::validate(QString& input, int&) const {
    // The cursor position is neither read nor moved, and there is no fixup, so an accepted text is
    // never trimmed.
    return isPartialStringValid(input) ? Acceptable : Invalid;
}

bool UsernameFormatter::isPartialStringValid(const QString& proposed) const {
    if (proposed.isEmpty()) return true;
    return proposed.size() <= kMaximum && onlyAlphanumericOr(proposed, "-");
}

bool MaxLengthFormatter::isPartialStringValid(const QString& proposed) const {
    return proposed.isEmpty() || proposed.size() <= maximumLength_;
}

bool PasswordSubmitter::isPartialStringValid(const QString& proposed) const {
    return proposed.isEmpty() || proposed.size() <= kMaximum;
}

bool UrlFormatter::isPartialStringValid(const QString& proposed) const {
    if (proposed.isEmpty()) return true;
    return proposed.size() <= kMaximum && onlyAlphanumericOr(proposed, "-_/:.~");
}

}  // namespace vantrel
