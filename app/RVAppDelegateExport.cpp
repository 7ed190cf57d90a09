// The static export's operations on the delegate: the menu action and the finishing step.
#include <chrono>

#include "app/RVAppDelegate.h"
#include "app/Shell.h"
#include "core/Log.h"
#include "publish/HtmlEngine.h"
#include "publish/ProjectQueue.h"

namespace vantrel {

// What an export reaches of the delegate.
class RVAppDelegate::ExportHost final : public vantrel::ExportHost {
public:
    // Holds only a reference to the delegate, so the delegate must outlive every export that uses
    // this host.
    explicit ExportHost(RVAppDelegate& delegate) : delegate_(delegate) {}
    std::string projectUrl() const override { return delegate_.projectUrl(); }
    void updateStatusBar(StatusReport report) override { delegate_.updateStatusBar(std::move(report)); }
    void zipped() override { delegate_.zipped(); }

private:
    RVAppDelegate& delegate_;
};

// Starts a static export of the open project; it needs both a project queue and a non-empty root,
// and otherwise only logs a line and returns.
void RVAppDelegate::exportHtml() {
    if (!shell_.projects) {
        logLine("export: no project queue in this build of the delegate");
        return;
    }
    const Config::Snapshot values = config_.snapshot();
    const std::string root = values->root.value_or("");
    if (root.empty()) {
        logLine("export: no project is open");
        return;
    }
    // The host is made on the first export and kept in exportHost_ for every later one, because
    // the engine is given a reference to it.
    if (!exportHost_) exportHost_ = std::make_shared<ExportHost>(*this);
    // The engine works from the snapshot taken above, so settings changed after this call do not
    // affect this run.
    std::make_shared<HtmlEngine>(*exportHost_, *shell_.projects)->processSite(root, values);
}

void RVAppDelegate::zipped() {
    const Config::Snapshot values = config_.snapshot();
    // An unset or empty convertHtml.path counts as saving to the project root.
    const bool elsewhere = values->convertHtml.path && !values->convertHtml.path->empty();
    showNotification("200",
                     elsewhere ? "Converted and saved to your specified location"
                               : "Converted and saved to the root of your project",
                     "Successfully converted", 0);
    // Handles of timers that have already ended are dropped first, so toolsTimers_ does not grow
    // with each export.
    std::erase_if(toolsTimers_, [](const TimerHandle& t) { return !t.isValid(); });
    // The tools pane opens about 1.2 seconds after the notice; the task captures this, so the
    // delegate must outlive the timer.
    toolsTimers_.push_back(shell_.timers->schedule(std::chrono::milliseconds(1200), false,
                                                   [this] { shell_.shell->showToolsPane(); }));
}

}  // namespace vantrel
