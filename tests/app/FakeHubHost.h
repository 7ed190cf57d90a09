/*
 * Stands in for StatusHubHost in the hub's tests: most overrides store what they were given in a
 * public field and append a line to trace, so a test can check both the values and the order of
 * calls. Tests steer what the hub sees by setting clock, nextReload, miniaturised and duringReload
 * beforehand. Posted tasks wait in a locked queue until the test calls drain.
 */
#pragma once
// A recording host for the status hub: a manual clock, a main queue that runs only when the
// test drains it (tasks may be posted from any thread), and a trace of every call in order.
#include <mutex>
#include <string>
#include <vector>

#include "app/StatusHub.h"

namespace vantrel::test {

class FakeHubHost : public StatusHubHost {
public:
    // Tests move the clock by assigning to it; now() returns it unchanged.
    Clock::time_point clock = Clock::time_point(std::chrono::hours(24 * 365 * 50));
    std::vector<std::string> trace;
    std::vector<HubNotice> notices;
    std::vector<std::vector<std::string>> notifications;  // code, message, title, priority
    std::string icon = "status-vantrel";
    std::string stripCode;
    bool debug = false;
    // Returned by every reloadSettings call.
    SettingsReload nextReload;
    int reloads = 0;
    bool miniaturised = false;
    // Runs inside reloadSettings, after "reload" is traced and before nextReload is returned, so a
    // test can act in the middle of a reload.
    std::function<void()> duringReload;

    Clock::time_point now() const override { return clock; }
    void postToMain(std::function<void()> task) override {
        std::lock_guard lock(queueGuard_);
        queue_.push_back(std::move(task));
    }
    // Runs what was posted (and what those tasks post) on the calling thread.
    void drain() {
        for (;;) {
            // The queue is swapped out under the lock and run unlocked, so tasks can post without
            // deadlocking. The loop repeats until a swap yields nothing, so tasks posted by tasks
            // run in the same drain.
            std::vector<std::function<void()>> now;
            {
                std::lock_guard lock(queueGuard_);
                now.swap(queue_);
            }
            if (now.empty()) return;
            for (auto& t : now) t();
        }
    }
    void setConfigDebug(bool on) override { debug = on; trace.push_back(on ? "debug YES" : "debug NO"); }
    SettingsReload reloadSettings() override {
        ++reloads;
        trace.push_back("reload");
        if (duringReload) duringReload();
        return nextReload;
    }
    void setupEventListener() override { trace.push_back("setupEventListener"); }
    void showNotification(const std::string& code, const std::string& message, const std::string& title,
                          int priority) override {
        // The priority is stored as text beside the three strings.
        notifications.push_back({code, message, title, std::to_string(priority)});
        trace.push_back("notification " + message);
    }
    void setStatusIcon(const std::string& name) override { icon = name; trace.push_back("icon " + name); }
    // The flag is ignored; only the code and the percentage are recorded.
    void updateStrip(const std::string& code, bool, const std::string& percentage) override {
        stripCode = code;
        trace.push_back("strip " + code + " " + percentage);
    }
    void stripTodoShowing(bool) override {}
    void postNotice(const HubNotice& n) override {
        notices.push_back(n);
        trace.push_back(n.name);
    }
    void setStatusText(const std::string& code) override { trace.push_back("status " + code); }
    void setTodoCount(const std::string& count) override { trace.push_back("todoCount " + count); }
    bool mainWindowMiniaturised() const override { return miniaturised; }
    void deminiaturiseMainWindow() override { miniaturised = false; trace.push_back("deminiaturise"); }
    void activitiesChanged() override {}

    // Returns the newest notice with this name, or nullptr if there is none.
    const HubNotice* lastNotice(const std::string& name) const {
        for (auto it = notices.rbegin(); it != notices.rend(); ++it)
            if (it->name == name) return &*it;
        return nullptr;
    }

private:
    std::mutex queueGuard_;
    std::vector<std::function<void()>> queue_;
};

}  // namespace vantrel::test
