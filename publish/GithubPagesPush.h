#pragma once
// The GitHub Pages push: publishes the project's static export ("converted-html") to a branch of
// the user's repository. It works in the project's staging repository (publish/GithubPages.h):
// fetches the target branch from the remote (a remote tip the local branch lacks becomes the
// local tip first, so nothing on the remote is ever replaced), checks the branch out, replaces
// the working folder's content with the export, adds a README when the export has none, records
// every change in the index while counting files added, updated and deleted, commits on the
// branch's tip and pushes the branch over HTTPS without forcing. The export is read only where
// the export's own rule allows (publish/ExportFolder.h `deploySource`): a refused folder ends the
// push with the refusal as its warning, before anything is fetched or copied.
//
// The job runs on the project's queue (publish/ProjectQueue.h), after any export or deploy of
// the same folder asked before it. Its result step runs on the main thread while the job waits:
// the dashboard woken, then the activity line and "200", or the "Github Pages" warning issue and
// "500". The password travels in memory only: never in the remote address or a log line.
//
// Nothing is reported as pushed that was not: a file of the export that cannot be copied into
// the staging folder (a full disk), a checkout or a change that cannot be recorded, or a remote
// that makes no progress ends the push with its warning, naming the file or the reason, before
// anything is committed or sent. At quit the fetch or push under way is ended and no result step
// runs; the queue's later jobs run after a push that failed as after one that succeeded.
#include <chrono>
#include <memory>
#include <string>

#include "core/Config.h"
#include "core/Json.h"
#include "core/StatusReport.h"

namespace vantrel {

class ProjectQueue;

// What the push reaches of the application; every call on the main thread.
class GithubPagesHost {
public:
    virtual ~GithubPagesHost() = default;
    virtual void wakeUpDashboard() = 0;
    virtual void generalError(const std::string& text) = 0;
    virtual void updateActivityLog(const std::string& text) = 0;
    virtual void updateStatusBar(StatusReport report) = 0;
};

struct GithubPagesSite {
    std::string githubHost;  // the host that SSH-form repository addresses name
    std::string productUrl;  // linked from the README
    // How long the remote may make no progress before the fetch or the push is ended (each also
    // has a limit as a whole, and ends at once when the application quits: publish/git/Remote.h).
    std::chrono::milliseconds stallLimit = std::chrono::seconds(60);
};

class GithubPagesPush : public std::enable_shared_from_this<GithubPagesPush> {
public:
    static constexpr const char* kNoExport = "Please convert to HTML before you attempt to publish with GitHub pages";

    // Made with std::make_shared: the queued job keeps the push until it ends.
    GithubPagesPush(std::shared_ptr<GithubPagesHost> host, ProjectQueue& queue, GithubPagesSite site)
        : host_(std::move(host)), queue_(queue), site_(std::move(site)) {}

    // Queues the push of the project in `root`. `settings` is the checked ".githubsettings" with
    // the password under "decryptedpassword" and a guid in UUID form.
    void deploy(const std::string& root, Config::Snapshot config, ordered_json settings);

    struct Counts {
        int added = 0, updated = 0, deleted = 0;
    };
    // Seconds spent in each part of the last run (benchmarks).
    struct Timings {
        double fetch = 0, copy = 0, status = 0, commit = 0, transfer = 0;
    };
    Counts counts() const { return counts_; }
    Timings timings() const { return timings_; }

    // The job itself, on the calling thread (the queue's, or a test's); the result step goes
    // through the queue's main-thread call.
    void run(const std::string& root, const ConfigValues& config, const ordered_json& settings);

private:
    // The steps; the push's error text, or nothing on success. `ended` is set when the job ended
    // early on its own (no export).
    std::optional<std::string> steps(const std::string& root, const ConfigValues& config,
                                     const ordered_json& settings, bool& ended);
    void finish(const std::optional<std::string>& error);

    std::shared_ptr<GithubPagesHost> host_;
    ProjectQueue& queue_;
    GithubPagesSite site_;
    Counts counts_;
    Timings timings_;
};

}  // namespace vantrel
