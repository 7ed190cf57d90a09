#pragma once
// A scroll area whose content takes the whole area and whose vertical scroller, 15 wide, lies
// over the content's right edge instead of beside it. No horizontal scroller is shown.
#include <QScrollArea>

class QScrollBar;

namespace vantrel {

class DarkScrollView : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int kScrollerWidth = 15;

    explicit DarkScrollView(QWidget* parent = nullptr);

    // Places the content over the whole bounds and the scroller on top at the right.
    void tile();
    QScrollBar* scroller() const { return scroller_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QScrollBar* scroller_;
};

}  // namespace vantrel
