/*
 * Wires file watching to the application delegate. A `Watching` makes the refresh sender once for
 * the run, reaching the delegate through `SenderHost`, and makes the GitHub Pages preparation the
 * same way. Each `makeFileWatcher` call then makes a `FileWatcher` server and hands it a
 * `HostedWatcher`. That object joins a `ProjectWatcher` to a `DelegateWatcherHost` and to compile
 * engines made from the delegate's settings. Every watcher made shares the one sender, preparation
 * and timers through plain pointers. Calls that must reach the delegate on the main thread are
 * posted through MainQueue.
 */
#include "app/Watching.h"

#include "app/CompileTools.h"
#include "app/RVAppDelegate.h"
#include "app/SettingsFile.h"
#include "app/UtilitiesSettings.h"
#include "platform/CredentialStore.h"
#include "platform/Defaults.h"
#include "platform/MainQueue.h"
#include "preview/FileWatcher.h"
#include "pipeline/ProjectWatcher.h"
#include "pipeline/RefreshSender.h"
#include "preview/LiveRefreshHub.h"
#include "publish/GithubPagesPreparation.h"
#include "service/ServiceSettings.h"
#include "tools/CollectionEngine.h"
#include "tools/GlobbingEngine.h"

namespace vantrel {
namespace {

// The watcher's side of the application: the delegate, the main thread and the document root
// of the preview server object that the watcher belongs to.
class DelegateWatcherHost final : public WatcherHost {
public:
    // Both references are kept, not copied: `documentRoot` asks the server anew on each call, so
    // it follows whatever root the server holds at that moment.
    DelegateWatcherHost(RVAppDelegate& delegate, FileWatcher& server) : delegate_(delegate), server_(server) {}

    void postToMain(std::function<void()> task) override { MainQueue::post(std::move(task)); }
    void updateStatusBar(StatusReport report) override { delegate_.updateStatusBar(std::move(report)); }
    void configMissing() override { delegate_.configMissing(); }
    void showNotification(const std::string& code, const std::string& message, const std::string& title,
                          int priority) override {
        delegate_.showNotification(code, message, title, priority);
    }
    std::string documentRoot() const override { return server_.documentRoot().string(); }
    std::vector<CompileResult> runCollections(const std::string& root, const std::string& with,
                                              const std::string& ignores) override {
        // A fresh collection engine is made for every call; nothing of it is kept between runs.
        return CollectionEngine().run(root, with, ignores);
    }
    void generalError(const std::string& text) override { delegate_.generalError(text); }
    void updateActivityLog(const std::string& text) override { delegate_.updateActivityLog(text); }
    // One globbing engine per host, and so per watcher; callers get this same object each time.
    GlobExpander& globbingEngine() override { return globs_; }
    std::string compassConfigCreate(const ConfigValues& config) override {
        return Utilities::compassConfigCreate(config);
    }
    void compassCreated(bool created) override {
        // Posted rather than called, so the delegate hears of it on the main thread whichever
        // thread reports it; the task keeps a reference to the delegate, not a copy.
        MainQueue::post([&d = delegate_, created] { d.compassCreated(created); });
    }
    ordered_json globbingFiles() const override {
        auto table = delegate_.globbingFiles();
        // When the delegate has no table, an empty object stands in, so callers get an empty
        // object rather than nothing.
        return table ? *table : ordered_json::object();
    }
    bool setSettingsKey(const std::filesystem::path& file, std::string_view key, ordered_json value) override {
        return settings_file::setKey(file, key, std::move(value));
    }
    void fixTheConfig(const std::filesystem::path& folder) override { Utilities::fixTheConfig(folder); }
    std::shared_ptr<const std::vector<CompileResult>> compileErrors() const override {
        return delegate_.publishedCompileErrors();
    }

private:
    RVAppDelegate& delegate_;
    FileWatcher& server_;
    GlobbingEngine globs_;
};

// The watcher with the host it reaches, kept together by the preview server object.
class HostedWatcher final : public FileWatcherPort {
public:
    // The host is declared first because the watcher receives a reference to it at construction;
    // the watcher's event streams are made by the inotify stream maker.
    HostedWatcher(RVAppDelegate& d, FileWatcher& server, Timers* timers, RefreshSender* refresh,
                  GithubPagesPreparation* pages)
        : host_(d, server),
          engines_(makeProgramCompileEngines(d.config())),
          watcher_(ProjectWatcher::Parts{.config = d.config(),
                                         .host = host_,
                                         .streams = fsevents::makeInotifyEventStream,
                                         .timers = timers,
                                         .refresh = refresh,
                                         .githubPages = pages,
                                         .engines = engines_.get()}) {}
    void setupEventListener(const Config& config) override { watcher_.setupEventListener(config); }
    void stopWatching() override { watcher_.stopWatching(); }

private:
    DelegateWatcherHost host_;
    std::unique_ptr<CompileEngines> engines_;  // before the watcher, which uses them
    ProjectWatcher watcher_;
};

}  // namespace

// What the refresh sender reaches of the delegate.
class Watching::SenderHost final : public RefreshSenderHost {
public:
    explicit SenderHost(RVAppDelegate& d) : d_(d) {}
    std::optional<long long> nodePort() const override { return d_.nodePort(); }
    void setTemplateDefaultLayout(std::string layout) override {
        // The layout is moved into the task and set on the delegate's settings on the main thread,
        // not on the sender's thread.
        MainQueue::post([&d = d_, layout = std::move(layout)] { d.config().setTemplateDefaultLayout(layout); });
    }

private:
    RVAppDelegate& d_;
};

// Fields are initialised in declaration order, so the live hub and the sender host exist before
// the sender that is given references to them.
Watching::Watching(RVAppDelegate& d, std::shared_ptr<LiveRefreshHub> live, Timers* timers)
    : delegate_(d), timers_(timers), live_(std::move(live)), senderHost_(std::make_unique<SenderHost>(d)),
      sender_(std::make_unique<RefreshSender>(d.config(), *live_, *senderHost_)),
      pages_(std::make_unique<StagingGithubPagesPreparation>(d.config(), Defaults::standard(),
                                                             CredentialStore::standard(),
                                                             ServiceSettings::current().accountSiteUrl)) {}

// Shutting the sender down here, before the fields are destroyed, stops it while the sender host
// and the hub it refers to still exist.
Watching::~Watching() { shutdown(); }

void Watching::shutdown() {
    if (sender_) sender_->shutdown();
}

std::shared_ptr<PreviewServer> Watching::makeFileWatcher(PreviewHost& host, ModelSourceService& models) {
    auto server = std::make_shared<FileWatcher>(host, live_, models);
    // The watcher belongs to the server object, which outlives it.
    server->setWatching(std::make_shared<HostedWatcher>(delegate_, *server, timers_, sender_.get(), pages_.get()));
    return server;
}

}  // namespace vantrel
