#pragma once
// Input formatters: validators that refuse an edit (typed or pasted) whose resulting text breaks
// the limit; a refused edit does not happen at all, nothing is cut. Lengths count UTF-16 units;
// the empty text is always accepted.
//
// - UsernameFormatter: at most 15 of A–Z a–z 0–9 "-".
// - MaxLengthFormatter: at most `maximumLength` (2147483647 until set).
// - PasswordSubmitter: at most 50.
// - UrlFormatter: at most 150 of A–Z a–z 0–9 "-_/:.~".
#include <cstdint>

#include <QString>
#include <QValidator>

namespace vantrel {

class Formatter : public QValidator {
    Q_OBJECT
public:
    using QValidator::QValidator;
    virtual bool isPartialStringValid(const QString& proposed) const = 0;
    State validate(QString& input, int& pos) const override;

    // The value's text, the text's value, and no attributed text: plain text throughout.
    static QString stringForObjectValue(const QString& value) { return value; }
    static QString getObjectValue(const QString& text) { return text; }
};

class UsernameFormatter : public Formatter {
    Q_OBJECT
public:
    static constexpr int kMaximum = 15;
    using Formatter::Formatter;
    bool isPartialStringValid(const QString& proposed) const override;
};

class MaxLengthFormatter : public Formatter {
    Q_OBJECT
public:
    using Formatter::Formatter;
    std::int32_t maximumLength() const { return maximumLength_; }
    void setMaximumLength(std::int32_t length) { maximumLength_ = length; }
    bool isPartialStringValid(const QString& proposed) const override;

private:
    std::int32_t maximumLength_ = 2147483647;
};

class PasswordSubmitter : public Formatter {
    Q_OBJECT
public:
    static constexpr int kMaximum = 50;
    using Formatter::Formatter;
    bool isPartialStringValid(const QString& proposed) const override;
};

class UrlFormatter : public Formatter {
    Q_OBJECT
public:
    static constexpr int kMaximum = 150;
    using Formatter::Formatter;
    bool isPartialStringValid(const QString& proposed) const override;
};

}  // namespace vantrel
