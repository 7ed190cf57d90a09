#pragma once
// The delegate as the program wires it (app/Wiring.h), over recording doubles: the windows,
// sheets, desktop notifier, opener, analytics, settings checker and Ruby detector, a manual
// clock, a notification centre of its own, throw-away defaults and recent list in a private
// folder, a session token in memory (someone is signed in), and the recording makers of the
// preview server objects, the engines and the editor (one log, `servers`). A test may point
// `shellInUse`, `sheetsInUse`, `tokenInUse` or the folders elsewhere, or give other makers, and
// `wire` again.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/RVAppDelegate.h"
#include "app/SessionToken.h"
#include "app/Wiring.h"
#include "app/doubles/ServerDoubles.h"
#include "app/doubles/SettingsDoubles.h"
#include "platform/Defaults.h"
#include "platform/DesktopNotifier.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/Opener.h"
#include "platform/RecentDocuments.h"
#include "platform/Timer.h"
#include "platform/doubles/MemoryCredentialStore.h"
#include "platform/doubles/RecordingAnalytics.h"
#include "platform/doubles/RecordingSheets.h"
#include "app/RecordingShell.h"

namespace vantrel::test {

// Records every notice; with `serviceAbsent` it also hands each back as undelivered, as a desktop
// without a notification service does.
struct RecordingNotifier : DesktopNotifier {
    std::vector<DesktopNotice> notices;
    bool serviceAbsent = false;
    void notify(const DesktopNotice& n) override {
        notices.push_back(n);
        if (serviceAbsent && onUndelivered) onUndelivered(n);
    }
};

struct RecordingOpener : Opener {
    std::vector<std::string> opened;
    void openUrl(const std::string& url) override { opened.push_back(url); }
    void openFile(const std::string& path) override { opened.push_back("file " + path); }
};

struct DelegateDoubles {
    std::filesystem::path root = privateFolder();
    std::shared_ptr<LoopQueue> loop = MainQueue::installLoop();
    Defaults defaults{root / "config" / "defaults.json"};
    RecordingShell shell;
    vantrel::testing::RecordingSheets sheets;
    vantrel::testing::RecordingAnalytics analytics;
    vantrel::testing::ScriptedChecker checker;
    vantrel::testing::ScriptedRubyDetector rubyDetector;
    std::shared_ptr<vantrel::testing::MemoryCredentialStore> store =
        std::make_shared<vantrel::testing::MemoryCredentialStore>();
    SessionToken token{store};
    NotificationCenter center;
    ManualTimers timers;
    RecordingNotifier notifier;
    RecordingOpener opener;
    RecentDocuments recent{root / "data" / "recent-documents.json"};
    vantrel::testing::ServerLog servers;
    vantrel::testing::FakeMakers fakes{servers};
    // The program's own makers, for a test that wires some of them (made by `useProgramMakers`).
    std::optional<Wiring::ProgramMakers> program;
    Wiring::Makers useProgramMakers() {
        if (!program) program.emplace(center);
        return program->makers();
    }

    // What `wire` hands the wiring besides the doubles above.
    Shell* shellInUse = &shell;
    Sheets* sheetsInUse = &sheets;
    SessionToken* tokenInUse = &token;
    std::filesystem::path resources = std::filesystem::path(VANTREL_SOURCE_DIR) / "resources";
    std::filesystem::path applicationPath = "/opt/vantrel";

    std::unique_ptr<Wiring> wiring;
    RVAppDelegate* delegate = nullptr;  // the wired one; null before `wire` and after `unwire`

    // A new delegate (the old one goes first) with the recording makers, or the ones given.
    RVAppDelegate& wire() { return wire(fakes.makers()); }
    RVAppDelegate& wire(Wiring::Makers makers) {
        unwire();
        wiring = std::make_unique<Wiring>(Wiring::Platform{.shell = *shellInUse,
                                                           .sheets = *sheetsInUse,
                                                           .notifier = notifier,
                                                           .opener = opener,
                                                           .timers = timers,
                                                           .defaults = defaults,
                                                           .notifications = center,
                                                           .analytics = analytics,
                                                           .checker = checker,
                                                           .rubyDetector = rubyDetector,
                                                           .token = tokenInUse,
                                                           .recent = &recent,
                                                           .resources = resources,
                                                           .applicationPath = applicationPath},
                                          makers);
        delegate = &wiring->delegate();
        return *delegate;
    }
    // Destroys the delegate: its server is stopped and its threads joined.
    void unwire() {
        delegate = nullptr;
        wiring.reset();
    }

    // Someone is signed in, so a start-up leaves the account window alone; a test of a start
    // without a session removes the token first.
    DelegateDoubles() { token.set("T-signed-in"); }
    DelegateDoubles(const DelegateDoubles&) = delete;
    DelegateDoubles& operator=(const DelegateDoubles&) = delete;
    ~DelegateDoubles() {
        unwire();
        MainQueue::install(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }

private:
    static std::filesystem::path privateFolder() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/vantrel-delegate-XXXXXX";
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        return pattern;
    }
};

}  // namespace vantrel::test
