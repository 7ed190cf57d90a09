/*
 * Shows a small, fixed-size, title-only window with centred read-only text while the caller does
 * blocking work. Each `show` first drops any window still open, then builds a new one. The window
 * is a top-level QWidget holding a transparent frame that holds a transparent QTextEdit. `show`
 * paints and processes pending events before returning, because the caller blocks the main thread
 * next. `hide` deletes the window and clears the text pointer, which the window owned.
 */
#include "ui/QtWaitingWindow.h"

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QScreen>
#include <QTextEdit>
#include <QVBoxLayout>

namespace vantrel {

QtWaitingWindow::QtWaitingWindow() = default;
QtWaitingWindow::~QtWaitingWindow() = default;

void QtWaitingWindow::show(const std::string& text) {
    // Lets a second `show` replace the first window instead of leaking or stacking it.
    hide();
    // A title bar and nothing the user could close, shrink or resize it with.
    window_ = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    window_->setFixedSize(350, 150);
    window_->setAttribute(Qt::WA_TranslucentBackground);
    // The point (750, 750) above the screen's bottom edge, for the window's lower-left corner.
    int screenHeight = 0;
    if (QScreen* screen = QGuiApplication::primaryScreen()) screenHeight = screen->geometry().height();
    // On a 1080-high screen y = 1080 − 900 = 180, so the 150-high window's bottom sits at 330,
    // which is 750 above the bottom edge; on short screens the top is held at 0.
    window_->move(750, std::max(0, screenHeight - 900));

    auto* box = new QFrame(window_.get());
    box->setFrameShape(QFrame::NoFrame);
    box->setStyleSheet("background: transparent;");
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(box);
    auto* inner = new QVBoxLayout(box);
    inner->setContentsMargins(0, 0, 0, 0);

    text_ = new QTextEdit(box);
    text_->setReadOnly(true);
    text_->setFrameShape(QFrame::NoFrame);
    text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text_->viewport()->setAutoFillBackground(false);
    text_->setStyleSheet("background: transparent;");
    text_->setFont(QFont("Helvetica", 12));
    text_->setPlainText(QString::fromStdString(text));
    // Selects the whole document so that every paragraph is centred, not only the first.
    QTextCursor all(text_->document());
    all.select(QTextCursor::Document);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    all.mergeBlockFormat(centred);
    inner->addWidget(text_);

    window_->show();
    window_->raise();
    window_->activateWindow();
    // The caller blocks the main thread next: paint now.
    window_->repaint();
    // User input is excluded, so no clicks are handled while the window appears.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void QtWaitingWindow::hide() {
    if (!window_) return;
    window_->hide();
    // The text view is a child of the window and dies with it, so the pointer is cleared before
    // the reset to avoid leaving it dangling.
    text_ = nullptr;
    window_.reset();
}

}  // namespace vantrel
