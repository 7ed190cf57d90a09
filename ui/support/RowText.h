#pragma once
// The rows' texts: runs of plain text, each with its font and colour, laid out in one wrapped
// document (never markup). Heights follow TextMeasure: laid out at a width, the empty line after
// a final line break left out, plus 5 (an empty text measures 5).
#include <memory>
#include <string_view>
#include <vector>

#include <QColor>
#include <QFont>
#include <QString>
#include <QTextDocument>

namespace vantrel {

struct RowRun {
    QString text;
    QFont font;
    QColor colour;
    qreal lineSpacing = 0;  // extra points between lines
};

struct RowText {
    std::vector<RowRun> runs;

    RowText& add(QString text, const QFont& font, const QColor& colour, qreal lineSpacing = 0) {
        runs.push_back({std::move(text), font, colour, lineSpacing});
        return *this;
    }
    QString plain() const;
    std::unique_ptr<QTextDocument> document() const;
    // The laid-out height at `width` plus 5.
    qreal measure(qreal width) const;

    // Every line-break character (LF, CR, VT, FF, NEL and the Unicode line and paragraph
    // separators) becomes one space, and every tab one space; nothing is trimmed.
    static QString flatten(const QString& text);
    // UTF-8 from records; invalid sequences are replaced.
    static QString fromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
};

}  // namespace vantrel
