/*
 * Draws a turning mark as a small child widget of its host. `setCentre` and host resizes (caught
 * by the event filter) turn the y-up centre into a top-down position. Each paint draws the image
 * rotated by an angle taken from the clock. Showing the widget starts a repeating frame timer, and
 * hiding or destroying it cancels that timer.
 */
#include "ui/support/Spinner.h"

#include <cmath>

#include <QEvent>
#include <QPainter>

#include "ui/support/AppImages.h"

namespace vantrel {

Spinner::Spinner(Timers& timers, qreal opacity, QWidget* host)
    : QWidget(host), timers_(timers), opacity_(opacity), start_(timers.now()) {
    // The widget takes no mouse input, so clicks reach the host beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(kSide, kSide);
    // Watching the host lets `eventFilter` place the spinner again when the host's height changes,
    // because the top-down position depends on that height.
    if (host) host->installEventFilter(this);
}

Spinner::~Spinner() { stopTimer(); }

void Spinner::setCentre(QPointF centreYUp) {
    centre_ = centreYUp;
    place();
}

void Spinner::place() {
    const qreal hostHeight = parentWidget() ? parentWidget()->height() : 0;
    // For a host 100 high and a centre of (50, 30), topDown is (50, 70), so the 46-point square's
    // top-left corner is (27, 47).
    const QPointF topDown(centre_.x(), hostHeight - centre_.y());
    move(static_cast<int>(std::lround(topDown.x() - kSide / 2.0)), static_cast<int>(std::lround(topDown.y() - kSide / 2.0)));
}

void Spinner::rebuild() {
    start_ = timers_.now();
    update();
}

qreal Spinner::angle() const {
    using namespace std::chrono;
    const double ms = duration<double, std::milli>(timers_.now() - start_).count();
    // The mark turns a quarter turn per 500 ms, so at 1250 ms it stands at 225°. A clock reading
    // before `start_` counts as 0°.
    const double degrees = std::fmod(std::max(0.0, ms) / 500.0 * 90.0, 360.0);
    return degrees;
}

void Spinner::paintMark(QPainter& painter, QPointF centre, qreal degrees, qreal opacity) {
    const QImage image = AppImages::named("processing");
    if (image.isNull()) return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    // This multiplies the painter's existing opacity, so any fade the caller has set still
    // applies.
    painter.setOpacity(painter.opacity() * opacity);
    painter.translate(centre);
    painter.rotate(degrees);  // top-down: positive is clockwise on screen
    painter.drawImage(QRectF(-kImageSide / 2.0, -kImageSide / 2.0, kImageSide, kImageSide), image);
    painter.restore();
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintMark(p, QPointF(kSide / 2.0, kSide / 2.0), angle(), opacity_);
}

void Spinner::showEvent(QShowEvent*) {
    // A valid handle means a timer is already running, so a second show event does not add
    // another.
    if (frameTimer_.isValid()) return;
    frameTimer_ = timers_.schedule(Timers::Duration(kFrameMilliseconds), true, [this] {
        ++frames_;
        update();
    });
}

void Spinner::hideEvent(QHideEvent*) { stopTimer(); }

void Spinner::stopTimer() {
    frameTimer_.cancel();
    // Replacing the handle with a default one is what `showEvent` and `timerRunning` then see
    // through `isValid`.
    frameTimer_ = TimerHandle();
}

bool Spinner::eventFilter(QObject* watched, QEvent* event) {
    // Only resizes of the host place the spinner again, and the event is passed on unchanged.
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    return QWidget::eventFilter(watched, event);
}

}  // namespace vantrel
