#pragma once
// The waiting window of the reachability check: 350 by 150, a title bar without close, minimise
// or maximise buttons and a fixed size, a clear box holding a read-only text view (Helvetica 12,
// centred, clear background). Made anew for each `show` and dropped at `hide`.
#include <memory>
#include <string>

#include "platform/WaitingWindow.h"

class QWidget;
class QTextEdit;

namespace vantrel {

class QtWaitingWindow final : public WaitingWindow {
public:
    QtWaitingWindow();
    ~QtWaitingWindow() override;

    void show(const std::string& text) override;
    void hide() override;

    // While shown (tests): the window and its text view; null otherwise.
    QWidget* window() const { return window_.get(); }
    QTextEdit* textView() const { return text_; }

private:
    std::unique_ptr<QWidget> window_;
    QTextEdit* text_ = nullptr;
};

}  // namespace vantrel
