#pragma once
// Dark buttons with one rounded corner (r = min(w, h) / 2, at most 18, at the far corner of the
// frame) and an upper-case title in "Helvetica" 14. Their background and text colours belong to
// the class, not to each button: every new button of the class sets them again, and a hover
// changes the background of every button of the class (all of them repaint).
//
// | cell            | normal background         | hover background | text                       | dx  |
// | GreenButtonCell | RGB 20, 36, 29            | RGB 31, 62, 49   | RGB 8, 161, 94             | −10 |
// | RedButtonCell   | 0.18, 0.011, 0.027, a 0.8 | RGB 81, 14, 20   | 0.35, 0.031, 0.058, a 0.8  | −4  |
//
// `makeSquare` draws the plain rectangle instead and sets the button off; the green cell's
// `doText` stores a class-wide text drawn (upper-cased) in place of the title when not empty.
#include <QPainterPath>
#include <set>

#include "ui/support/CellButton.h"

namespace vantrel {

class DarkButtonCell : public CellButton {
    Q_OBJECT
public:
    ~DarkButtonCell() override;
    void makeSquare();
    bool square() const { return square_; }

    static QPainterPath oneCornerPath(const QRectF& frame);

protected:
    struct ClassLook {
        QColor background;
        QColor normal;
        QColor hover;
        QColor text;
        qreal dx;
        std::set<DarkButtonCell*> members;
    };
    DarkButtonCell(ClassLook& look, const QString& title, QWidget* parent);
    virtual QString drawnTitle() const { return text().toUpper(); }

    void mouseEntered() override;
    void mouseExited() override;
    void paintEvent(QPaintEvent*) override;

private:
    void setClassBackground(const QColor& colour);
    ClassLook& look_;
    bool square_ = false;
};

class GreenButtonCell : public DarkButtonCell {
    Q_OBJECT
public:
    explicit GreenButtonCell(const QString& title, QWidget* parent = nullptr);
    static void doText(const QString& text);
    static QColor background() { return look().background; }

protected:
    QString drawnTitle() const override;

private:
    static ClassLook& look();
    static QString& storedText();
};

class RedButtonCell : public DarkButtonCell {
    Q_OBJECT
public:
    explicit RedButtonCell(const QString& title, QWidget* parent = nullptr);
    static QColor background() { return look().background; }

private:
    static ClassLook& look();
};

// A button that draws the fixed title "Title" in green on a green-tinted fill, borderless; the
// mouse does nothing with it and a click sends nothing.
class YesButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit YesButton(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override {}
    void mouseReleaseEvent(QMouseEvent*) override {}
    void keyPressEvent(QKeyEvent*) override {}
};

}  // namespace vantrel
