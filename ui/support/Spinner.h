#pragma once
// The turning "processing" mark: the 32 × 32 image, at a fixed opacity, turning clockwise a
// quarter turn every 0.5 s without end, about a centre given in the host's y-up coordinates
// (kept there when the host is resized). A child widget of its host, just large enough for the
// turned image, so a frame repaints only its own square.
//
// The angle comes from the clock of `timers`, counted from the last `rebuild()` (which restarts
// at 0°); there is only ever this one mark. While the widget is visible a repeating timer of
// `timers` repaints it at most 30 times a second; while hidden no timer runs. Main thread.
#include <QImage>
#include <QPointF>
#include <QWidget>

#include "platform/Timer.h"

namespace vantrel {

class Spinner : public QWidget {
    Q_OBJECT
public:
    static constexpr int kImageSide = 32;
    static constexpr int kSide = 46;  // the 32-point image turned by 45° fits
    static constexpr int kFrameMilliseconds = 34;  // under 30 frames a second

    Spinner(Timers& timers, qreal opacity, QWidget* host);
    ~Spinner() override;

    void setCentre(QPointF centreYUp);
    QPointF centre() const { return centre_; }
    // Starts the turn again at 0°.
    void rebuild();
    // Degrees turned clockwise, in [0, 360).
    qreal angle() const;
    qreal opacity() const { return opacity_; }
    bool timerRunning() const { return frameTimer_.isValid(); }
    // Frames asked for by the timer since the spinner was made (benchmarks).
    long framesRequested() const { return frames_; }

    // Draws the mark as it stands at `degrees` into `painter`, centred at `centre` (top-down).
    static void paintMark(QPainter& painter, QPointF centre, qreal degrees, qreal opacity);

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    void stopTimer();

    Timers& timers_;
    qreal opacity_;
    QPointF centre_;
    Timers::Clock::time_point start_;
    TimerHandle frameTimer_;
    long frames_ = 0;
};

}  // namespace vantrel
