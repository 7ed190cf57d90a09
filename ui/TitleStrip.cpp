#include "ui/TitleStrip.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>

#include "ui/Colours.h"
#include "ui/support/NameLabel.h"

namespace vantrel {

TitleStrip::TitleStrip(QWidget* parent) : QWidget(parent) {
    setFixedHeight(kHeight);
    title_ = new NameLabel("Vantrel", this);
    title_->setAlignment(Qt::AlignCenter);
    title_->setTextFormat(Qt::PlainText);
    title_->setAttribute(Qt::WA_TranslucentBackground);
    QFont font("Helvetica");
    font.setPixelSize(14);
    title_->setFont(font);
    QPalette pal = title_->palette();
    pal.setColor(QPalette::WindowText, Colours::windowTitle());
    title_->setPalette(pal);
    title_->resize(300, 20);

    help_ = new ChromeButtonCell(this);
    help_->setToolTip("Visit the Vantrel support site");
    connect(help_, &QAbstractButton::clicked, this, &TitleStrip::helpClicked);
    place();
}

void TitleStrip::setTitle(const QString& title) {
    if (title_->text() == title) return;
    title_->setText(title);
    update();  // the whole chrome behind the title, not the title field's box alone
}

void TitleStrip::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange) update();
    QWidget::changeEvent(event);
}

void TitleStrip::place() {
    // Positions as the drawing routine gives them bottom-up: the title field's bottom edge at
    // height / 2 - 12, the help button's at height / 2 - 10; converted to top-down rows here.
    const double h = kHeight;
    title_->move(width() / 2 - 150, static_cast<int>(h - (h / 2 - 12) - 20));  // 13.5 rounds to 13
    help_->move(width() - 32, static_cast<int>(h - (h / 2 - 10) - 21));
}

void TitleStrip::resizeEvent(QResizeEvent*) { place(); }

void TitleStrip::paintChrome(QPainter& painter, const QRect& rect, bool key) {
    // Bottom-up drawing: the gradient starts (first colour) at the bottom edge and the keyline
    // is the bottom row of the strip.
    const QColor start = key ? Colours::chromeGradientTop() : Colours::chromeGradientTopBackground();
    const QColor end = key ? Colours::chromeGradientBottom() : Colours::chromeGradientBottomBackground();
    const QColor keyline = key ? Colours::chromeKeyline() : QColor(153, 153, 153);
    painter.save();
    painter.setClipRect(rect);
    // Endpoints on pixel centres, so the top row is the end colour exactly.
    QLinearGradient gradient(rect.left(), rect.bottom() + 0.5, rect.left(), rect.top() + 0.5);
    gradient.setColorAt(0, start);
    gradient.setColorAt(1, end);
    painter.fillRect(rect, gradient);
    painter.fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), keyline);
    painter.restore();
}

QImage TitleStrip::render(bool key) {
    QImage image(size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    forcedKey_ = key ? 1 : 0;
    QWidget::render(&image);
    forcedKey_ = -1;
    return image;
}

void TitleStrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const bool key = forcedKey_ >= 0 ? forcedKey_ == 1 : isActiveWindow();
    paintChrome(p, rect(), key);
}

}  // namespace vantrel
