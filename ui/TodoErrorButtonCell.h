#pragma once
// The dashboard's issue and to-do buttons: the title centred in Helvetica 14 and the count
// (initially "00") in Helvetica 17. The count starts 20 from the right edge while it ends at
// least `kCountMargin` inside it; a longer one ends there and grows leftward, and one that would
// then reach the title is drawn smaller: every digit shows. On or under the mouse: background
// RGB 50, 50, 50 and text 193, 193, 193; otherwise no background and `Colours::lightGrey` text.
#include <QFont>
#include <QRectF>

#include "ui/support/CellButton.h"

namespace vantrel {

class TodoErrorButtonCell : public OverCellButton {
    Q_OBJECT
public:
    static constexpr int kCountMargin = 4;   // from the right edge to the count's end
    static constexpr int kCountGap = 8;      // from the title's end to the count's start
    static constexpr int kSmallestCount = 8; // pixel size

    explicit TodoErrorButtonCell(const QString& title, QWidget* parent = nullptr);

    void updateNumber(const QString& number);
    const QString& number() const { return number_; }
    // Where the count is drawn and in which font.
    QRectF countFrame() const;
    QFont countFont() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString number_ = "00";
};

}  // namespace vantrel
