#include "ui/support/RowText.h"

#include <QHash>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextOption>

#include "ui/support/TextMeasure.h"

namespace vantrel {

QString RowText::plain() const {
    QString out;
    for (const auto& run : runs) out += run.text;
    return out;
}

std::unique_ptr<QTextDocument> RowText::document() const {
    auto doc = std::make_unique<QTextDocument>();
    QTextOption option = doc->defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    doc->setDefaultTextOption(option);
    doc->setDocumentMargin(0);
    if (!runs.empty()) doc->setDefaultFont(runs.front().font);
    QTextCursor cursor(doc.get());
    for (const auto& run : runs) {
        QTextCharFormat format;
        format.setFont(run.font);
        format.setForeground(run.colour);
        // A run's text may hold line breaks: each starts a new block with the run's spacing.
        const QStringList lines = run.text.split('\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0) {
                QTextBlockFormat block;
                if (run.lineSpacing > 0) block.setLineHeight(run.lineSpacing, QTextBlockFormat::LineDistanceHeight);
                cursor.insertBlock(block, format);
            }
            if (run.lineSpacing > 0 && i == 0) {
                QTextBlockFormat block = cursor.blockFormat();
                block.setLineHeight(run.lineSpacing, QTextBlockFormat::LineDistanceHeight);
                cursor.setBlockFormat(block);
            }
            cursor.insertText(lines[i], format);
        }
    }
    return doc;
}

namespace {

// Laid-out heights by what decides them: each run's font, line spacing and text, and the width.
// A list asks for every row's height at each reload; a report that adds one issue to thousands
// must not lay them all out again. Bounded by the characters of its keys; when full it starts
// over (the next reload measures what it shows again).
class MeasureCache {
public:
    static constexpr qsizetype kKeyChars = 8 * 1024 * 1024;

    static QString key(const RowText& text, qreal width) {
        QString key = QString::number(width, 'g', 17);
        for (const auto& run : text.runs) {
            key += QChar(0x1E);
            key += run.font.key();
            key += QChar(0x1F);
            key += QString::number(run.lineSpacing, 'g', 17);
            key += QChar(0x1F);
            key += run.text;
        }
        return key;
    }
    const qreal* find(const QString& key) const {
        auto it = heights_.constFind(key);
        return it == heights_.cend() ? nullptr : &it.value();
    }
    void add(QString key, qreal height) {
        if (chars_ + key.size() > kKeyChars) {
            heights_.clear();
            chars_ = 0;
        }
        chars_ += key.size();
        heights_.insert(std::move(key), height);
    }

private:
    QHash<QString, qreal> heights_;
    qsizetype chars_ = 0;
};

}  // namespace

qreal RowText::measure(qreal width) const {
    if (plain().isEmpty()) return 5;
    // One cache per thread: documents are laid out on the thread that asks.
    thread_local MeasureCache cache;
    QString key = MeasureCache::key(*this, width);
    if (const qreal* known = cache.find(key)) return *known;
    auto doc = document();
    const qreal height = TextMeasure::height(*doc, width) + 5;
    cache.add(std::move(key), height);
    return height;
}

QString RowText::flatten(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == '\n' || c == '\r' || c == QChar(0x2028) || c == QChar(0x2029) || c == QChar(0x0B) ||
                   c == QChar(0x0C) || c == QChar(0x85)) {
            out += ' ';
        } else if (c == '\t') {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace vantrel
