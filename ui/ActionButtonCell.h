#pragma once
// The dashboard's action button (view in browser): its text is grey, white while on, dark while
// disabled. `updateDisabled` stores the state and sets the title again so that it redraws.
#include <QPushButton>

namespace vantrel {

class ActionButtonCell : public QPushButton {
    Q_OBJECT
public:
    explicit ActionButtonCell(const QString& title, QWidget* parent = nullptr);

    void updateDisabled(bool disabled);
    bool isCellDisabled() const { return disabled_; }
    QColor textColour() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool disabled_ = false;
};

}  // namespace vantrel
