#pragma once
// The dashboard's issue and to-do buttons: the title centred in Helvetica 14 and the count
// (initially "00") in Helvetica 17 starting 20 from the right edge. On or under the mouse:
// background RGB 50, 50, 50 and text 193, 193, 193; otherwise no background and
// `Colours::lightGrey` text.
#include "ui/support/CellButton.h"

namespace vantrel {

class TodoErrorButtonCell : public OverCellButton {
    Q_OBJECT
public:
    explicit TodoErrorButtonCell(const QString& title, QWidget* parent = nullptr);

    void updateNumber(const QString& number);
    const QString& number() const { return number_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString number_ = "00";
};

}  // namespace vantrel
