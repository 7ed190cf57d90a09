#pragma once
// Heights of wrapped texts, the way list rows and tiles size themselves: a QTextDocument with no
// margin, wrapped at word boundaries (never hyphenated) to the given width. The empty line after
// a final line break does not count, and the empty text is 0 high. Texts are always plain: a
// document is built with QTextCursor::insertText and character formats, never from markup.
// Main thread (or any thread with a QGuiApplication, one document per call).
#include <memory>

#include <QColor>
#include <QFont>
#include <QString>
#include <QTextDocument>

namespace vantrel {

struct TextMeasure {
    // A document holding `text` as plain text in `font` (and `colour`, when given).
    static std::unique_ptr<QTextDocument> plainDocument(const QString& text, const QFont& font,
                                                        const QColor& colour = QColor());
    // The height of `document` laid out `width` wide (the document's margin and width are set).
    static qreal height(QTextDocument& document, qreal width);
    static qreal height(const QString& text, const QFont& font, qreal width);
    // The width of `text` on one line in `font`.
    static qreal lineWidth(const QString& text, const QFont& font);
};

}  // namespace vantrel
