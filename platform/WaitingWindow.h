#pragma once
// A small window that says the program is busy while the main thread waits on something short
// (the reachability check). `show` puts it up and has it painted before it returns, since the
// caller then blocks the main thread; `hide` takes it down. Main thread only. The program's is a
// Qt window (ui/QtWaitingWindow.h); tests record the calls.
#include <string>

namespace vantrel {

class WaitingWindow {
public:
    virtual ~WaitingWindow() = default;
    virtual void show(const std::string& text) = 0;
    virtual void hide() = 0;
};

}  // namespace vantrel
