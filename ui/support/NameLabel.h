#pragma once
// A one-line label for a name of any length and script (a project's name in the title strip and
// in the dashboard's left column). A name wider than the label is elided at its logical end
// (its start is kept, an ellipsis stands for the rest), measured with the label's font. The text
// is laid out in its own direction, whatever the widget's: a name whose first strong character
// is right-to-left reads right to left, its start at the right edge (a centred label stays
// centred), its numbers and runs of another script in their places. Plain text only; `text()`
// is the whole name.
#include <QLabel>

namespace vantrel {

class NameLabel : public QLabel {
    Q_OBJECT
public:
    explicit NameLabel(const QString& text = {}, QWidget* parent = nullptr);

    // The text as drawn at the label's width (the whole name when it fits).
    QString shownText() const;
    Qt::LayoutDirection textDirection() const;

protected:
    void paintEvent(QPaintEvent*) override;
};

}  // namespace vantrel
