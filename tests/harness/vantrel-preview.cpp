// vantrel-preview --root DIR
//
// Opens DIR the way the application does (the delegate's open, settings load, server start,
// self-test) with no windows, and prints what a user would see, one line each:
//   listening on <port>            once the preview server's first start is done (0: none)
//   sheet: <message> | <text>      every sheet (none is ever ended)
//   notification: <title> | <message>
//   issue: <type> | <file> | <message>   the issue list after each change
//   screen: <name>
//   report <JSON>                  every status report the hub is handed
//   toolsClick                     the dashboard's tools pane asked for
//   dashboard wakeUp               the dashboard woken
// Commands on standard input: "state" prints one JSON line of the delegate's server state,
// "export" runs the "Export Site..." menu action, "browserstack" chooses the BrowserStack tool,
// "browserstack-stop" stops and drops its engine (as a settings reload does), "tool <name>" chooses
// a tool of the dashboard's tools pane by its name, "quit" ends the run
// (the server, timers, engines and a running export are stopped). End of input also quits.
// The user's defaults are not touched: a private folder of this run holds them. The session token
// is the keyring's, as the program's.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>

#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>

#include "platform/Analytics.h"
#include "platform/AppFolders.h"
#include "platform/CredentialStore.h"
#include "platform/Defaults.h"
#include "platform/DesktopNotifier.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/Opener.h"
#include "platform/QtMainQueue.h"
#include "platform/Sheets.h"
#include "platform/Timer.h"
#include "ui/QtPlaceholderRenderer.h"
#include "preview/PreviewServer.h"
#include "app/RubyDetector.h"
#include "app/SessionToken.h"
#include "app/SettingsChecker.h"
#include "app/Shell.h"
#include "app/Wiring.h"

using namespace vantrel;
namespace fs = std::filesystem;

namespace {

// Every printed line ends with a flush so a test reading the pipe sees it at once.
void say(const std::string& line) {
    std::cout << line << std::endl;  // flushed: tests read it line by line
}

// Shell with no windows: screens, the publish button, progress, the tools pane and the dashboard
// wake-up are printed, the local button's state is kept for the state command, and the rest does
// nothing.
class HeadlessShell final : public Shell {
public:
    void setActions(ShellActions) override {}
    void showScreen(Screen screen) override { say(std::string("screen: ") + screenClassName(screen)); }
    void setScreenValue(Screen, const std::string&, const std::string&) override {}
    void bringMainWindowToFront() override {}
    void hideMainWindow() override {}
    bool mainWindowMiniaturised() const override { return false; }
    void deminiaturiseMainWindow() override {}
    void activateApplication() override {}
    void setProjectTitle(const std::string&) override {}
    void setMenuItem(MenuItem, bool, bool) override {}
    void setRecentProjects(const std::vector<std::string>&) override {}
    // Both button setters report true; the disabled flag is read back by the state command.
    bool updateLocalButtonDisabled(bool disabled) override {
        localButtonDisabled = disabled;
        return true;
    }
    bool setPublishButtonEnabled(bool enabled) override {
        say(std::string("publishButton: ") + (enabled ? "on" : "off"));
        return true;
    }
    void setProgress(double fraction) override {
        std::ostringstream text;
        text << "progress: " << fraction;
        say(text.str());
    }
    void showAccountScreen(Screen screen) override { say(std::string("screen: ") + screenClassName(screen)); }
    void hideAccountWindow() override {}
    bool accountWindowVisible() const override { return false; }
    void showToolsPane() override { say("toolsClick"); }
    void wakeUpWorkingView() override { say("dashboard wakeUp"); }
    void updateStrip(const std::string&, bool, const std::string&) override {}
    void stripTodoShowing(bool) override {}
    void setStatusText(const std::string&) override {}
    void setTodoCount(const std::string&) override {}
    void setStatusItemImage(const std::string&) override {}
    // Notices go to standard error, outside the line protocol on standard output.
    void showNotice(const std::string& title, const std::string& message) override {
        std::cerr << "notice: " << title << ": " << message << "\n";
    }
    // Terms are taken as ended at once, so a flow waiting on that sheet goes on without input; the
    // other callbacks are never called.
    void showTermsSheet(std::function<void()>, std::function<void()>, std::function<void()> ended,
                        std::function<void()>) override {
        if (ended) ended();
    }
    void endTermsSheet() override {}
    void chooseFolder(const std::string&, std::function<void(const std::string&)>) override {}
    // Ends the Qt event loop with code, which becomes main's exit status.
    void quit(int code) override { QCoreApplication::exit(code); }

    bool localButtonDisabled = false;
};

// Sheets are printed and stay open until `sheet <button>` ends the oldest one.
class PrintingSheets final : public Sheets {
public:
    // Each shown sheet is printed and queued, oldest first.
    void show(Sheet sheet) override {
        say("sheet: " + sheet.messageText + " | " + sheet.informativeText);
        open_.push_back(std::move(sheet));
    }
    // Takes the oldest sheet out before calling onEnd, so a sheet that onEnd shows joins the queue
    // rather than being ended; the second button gives kAlertFirstButtonReturn + 1, and an unknown
    // button still drops the sheet, without onEnd.
    void end(const std::string& button) {
        if (open_.empty()) return say("no sheet open");
        Sheet sheet = std::move(open_.front());
        open_.erase(open_.begin());
        for (size_t i = 0; i < sheet.buttons.size(); ++i)
            if (sheet.buttons[i] == button) {
                if (sheet.onEnd) sheet.onEnd(kAlertFirstButtonReturn + static_cast<int>(i));
                return;
            }
        say("no button " + button);
    }

private:
    std::vector<Sheet> open_;
};

class PrintingAnalytics final : public Analytics {
public:
    // Every tracked event is printed with its properties as JSON; identify calls are dropped.
    void track(const std::string& event, const ordered_json& properties) override {
        say("analytics: " + event + " " + properties.dump());
    }
    void identify(const std::string&, const ordered_json&) override {}
};

class PrintingNotifier final : public DesktopNotifier {
public:
    void notify(const DesktopNotice& notice) override { say("notification: " + notice.title + " | " + notice.message); }
};

// Opener that prints the URL or path instead of opening it.
class NoOpener final : public Opener {
public:
    void openUrl(const std::string& url) override { say("open url: " + url); }
    void openFile(const std::string& path) override { say("open file: " + path); }
};

// An empty optional becomes JSON null, so the state line shows null for an unset port.
ordered_json optionalNumber(const std::optional<long long>& v) { return v ? ordered_json(*v) : ordered_json(); }

}  // namespace

int main(int argc, char** argv) {
    fs::path root;
    // Only --root DIR is read; other arguments are ignored here and passed on to Qt.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--root" && i + 1 < argc) root = argv[++i];
    }
    if (root.empty()) {
        std::cerr << "usage: vantrel-preview --root DIR\n";
        return 2;
    }
    std::error_code ec;
    // Made absolute against the current folder, so later opens do not depend on where the process
    // runs.
    root = fs::absolute(root, ec);

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    registerQtPlaceholderRenderer();
    // The Qt main queue is installed before any wiring, so work posted with MainQueue::post runs
    // on the Qt event loop.
    MainQueue::install(std::make_shared<QtMainQueue>());

    const auto temporary = AppFolders::temporary();
    if (!temporary) {
        std::cerr << "no private temporary folder\n";
        return 1;
    }
    // Defaults live in this run's private temporary folder, so the user's own are neither read nor
    // written.
    Defaults defaults(*temporary / "defaults.json");
    defaults.setString("versionNumber", std::string("Version ") + VANTREL_VERSION);

    QtTimers timers;
    HeadlessShell shell;
    PrintingSheets sheets;
    PrintingNotifier notifier;
    NoOpener opener;
    SessionToken token{CredentialStore::standard()};  // the signed-in user, as the program keeps it
    NotificationCenter& center = NotificationCenter::defaultCenter();
    PrintingAnalytics analytics;

    // The platform pieces are the printing doubles above, with the real Ruby settings checker,
    // Ruby detector and session token; no recent list or waiting view is given.
    auto wiring = std::make_unique<Wiring>(Wiring::Platform{.shell = shell,
                                                            .sheets = sheets,
                                                            .notifier = notifier,
                                                            .opener = opener,
                                                            .timers = timers,
                                                            .defaults = defaults,
                                                            .notifications = center,
                                                            .analytics = analytics,
                                                            .checker = rubySettingsChecker(),
                                                            .rubyDetector = loginShellRubyDetector(),
                                                            .token = &token,
                                                            .recent = nullptr,
                                                            .waiting = nullptr,
                                                            .resources = AppFolders::resources().value_or(fs::path()),
                                                            .applicationPath = fs::path(argv[0]).parent_path()});
    RVAppDelegate* delegate = &wiring->delegate();
    // Prints each issue when an "actualerrors" notification carries an IssueList; a payload of
    // another type, or a null list, prints nothing.
    auto issues = center.addObserver("actualerrors", [](const Notification& n) {
        if (const auto* list = std::any_cast<IssueList>(&n.payload); list && *list)
            for (const auto& issue : **list)
                say("issue: " + issue.type + " | " + issue.filePath + " | " + issue.exception);
    });

    // The observation handles are kept until main returns, for the whole run.
    std::vector<Observation> downloads;
    for (const char* name : {"startDownloadProject", "endDownloadProject"})
        downloads.push_back(center.addObserver(name, [](const Notification& n) { say("posted: " + n.name); }));

    auto reports = delegate->observeReports([](const ordered_json& report) { say("report " + report.dump()); });

    // Builds the reply to "state": the issues, the URLs and socket, the listening port (0 when no
    // server exists), the configured port and hostname, and the local button's state.
    auto state = [&] {
        const RVAppDelegate& d = *delegate;
        ordered_json list = ordered_json::array();
        for (const auto& issue : d.compileErrors())
            list.push_back({{"type", issue.type},
                            {"filePath", issue.filePath},
                            {"importFilePath", issue.importFilePath},
                            {"exception", issue.exception}});
        const auto values = d.config().snapshot();
        return ordered_json{{"projectUrl", d.projectUrl()},
                            {"socket", d.socket()},
                            {"pollUrl", d.pollUrl()},
                            {"listening", d.httpServer() ? d.httpServer()->listeningPort() : 0},
                            {"serverPort", optionalNumber(values->serverPort)},
                            {"serverHostname", values->serverHostname.value_or("")},
                            {"alternativeSocketPort", optionalNumber(d.alternativeSocketPort())},
                            {"mainServerRunning", d.mainServerRunning()},
                            {"localButtonDisabled", shell.localButtonDisabled},
                            {"issues", list}};
    };

    // Standard input is watched from the event loop, so commands and the application's own work
    // take turns on one thread.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    std::string pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // End of input or a read error stops watching and quits with status 0.
        if (n <= 0) {
            input.setEnabled(false);
            QCoreApplication::exit(0);
            return;
        }
        pending.append(buffer, static_cast<size_t>(n));
        // Input arrives in arbitrary chunks, so only complete lines are taken; a partial last line
        // waits in pending for the next read.
        for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
            const std::string command = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            if (command == "state") say(state().dump());
            else if (command == "export") delegate->exportHtml();
            else if (command == "browserstack") delegate->startBrowserstack();
            else if (command == "browserstack-stop") delegate->dropBrowserstackEngine();
            else if (command == "publish") delegate->uploadClick();
            else if (command.rfind("tool ", 0) == 0) delegate->actionTheTool(command.substr(5));
            else if (command.rfind("sheet ", 0) == 0) sheets.end(command.substr(6));
            else if (command == "world") delegate->worldClick();
            else if (command.rfind("download ", 0) == 0) {
                // Splits at the first space: "download 42 my site" gives id "42" and folder "my
                // site", so the folder may contain spaces.
                const std::string rest = command.substr(9);
                const auto space = rest.find(' ');
                if (space == std::string::npos) say("usage: download <id> <folder>");
                else delegate->tryDownload(rest.substr(0, space), rest.substr(space + 1));
            }
            else if (command == "quit") QCoreApplication::exit(0);
            else if (!command.empty()) say("unknown command: " + command);
        }
    });

    // Launch and open run from the first turn of the event loop, once exec has started.
    QTimer::singleShot(0, &app, [&] {
        delegate->applicationDidFinishLaunching();
        delegate->applicationOpenFile(root.string());
        // The open runs on the next turn of the main queue; this runs right after it.
        MainQueue::post([&] { say("listening on " + std::to_string(delegate->httpServer() ? delegate->httpServer()->listeningPort() : 0)); });
    });
    // After the loop ends the delegate is told first, then the wiring that owns it is destroyed,
    // and the main queue is shut down last.
    const int status = QGuiApplication::exec();
    delegate->applicationWillTerminate();
    wiring.reset();
    MainQueue::shutdown();
    return status;
}
