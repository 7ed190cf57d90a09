#include "ui/support/RowText.h"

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

qreal RowText::measure(qreal width) const {
    if (plain().isEmpty()) return 5;
    auto doc = document();
    return TextMeasure::height(*doc, width) + 5;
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
