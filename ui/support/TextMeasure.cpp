/*
 * Builds plain-text documents and measures them. `height` lays a document out with no margin at a
 * width clamped to at least 0, and leaves out the empty block that a final line break adds.
 * `lineWidth` measures one line without wrapping.
 */
#include "ui/support/TextMeasure.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextOption>

namespace vantrel {

std::unique_ptr<QTextDocument> TextMeasure::plainDocument(const QString& text, const QFont& font,
                                                          const QColor& colour) {
    auto document = std::make_unique<QTextDocument>();
    document->setDefaultFont(font);
    QTextOption option = document->defaultTextOption();
    option.setWrapMode(QTextOption::WordWrap);
    document->setDefaultTextOption(option);
    QTextCharFormat format;
    format.setFont(font);
    // An invalid colour, which is the default, leaves the document's default foreground.
    if (colour.isValid()) format.setForeground(colour);
    QTextCursor cursor(document.get());
    cursor.insertText(text, format);
    return document;
}

qreal TextMeasure::height(QTextDocument& document, qreal width) {
    document.setDocumentMargin(0);
    document.setTextWidth(std::max<qreal>(width, 0));
    if (document.isEmpty()) return 0;
    qreal h = document.size().height();
    const QTextBlock last = document.lastBlock();
    // A block of length 1 holds only its separator, so it is empty. For example, "a\n" gives two
    // blocks, and the height of the second is taken off.
    if (document.blockCount() > 1 && last.length() <= 1)
        h -= document.documentLayout()->blockBoundingRect(last).height();
    return std::max<qreal>(h, 0);
}

qreal TextMeasure::height(const QString& text, const QFont& font, qreal width) {
    // Empty text returns 0 at once, without building a document.
    if (text.isEmpty()) return 0;
    auto document = plainDocument(text, font);
    return height(*document, width);
}

qreal TextMeasure::lineWidth(const QString& text, const QFont& font) {
    return QFontMetricsF(font).horizontalAdvance(text);
}

}  // namespace vantrel
