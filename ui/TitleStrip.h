#pragma once
// The main window's title strip: 43 px at the top of the client area, a vertical gradient with
// a 1 px keyline as its bottom row, the centred title (a long name elided at its end, see
// NameLabel) and the help button at the right.
#include <QLabel>
#include <QWidget>

#include "ui/ChromeButtonCell.h"

namespace vantrel {

class TitleStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 43;

    explicit TitleStrip(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const { return title_->text(); }
    ChromeButtonCell* helpButton() const { return help_; }
    QLabel* titleField() const { return title_; }

    // Draws the chrome of `rect` (gradient and keyline) as the key window or another window.
    static void paintChrome(QPainter& painter, const QRect& rect, bool key);
    // The strip as drawn for a key or an inactive window (for the window itself and for checks).
    QImage render(bool key);

Q_SIGNALS:
    void helpClicked();

protected:
    void paintEvent(QPaintEvent*) override;
    // The chrome depends on the window's activation: the whole strip is drawn again when it
    // changes, so a later partial repaint (a new title) never shows the other state as a box.
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void place();
    QLabel* title_;
    ChromeButtonCell* help_;
    int forcedKey_ = -1;
};

}  // namespace vantrel
