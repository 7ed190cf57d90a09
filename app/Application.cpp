#include "app/Application.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QMainWindow>
#include <QSocketNotifier>
#include <QTimer>

#include "core/Log.h"
#include "platform/Analytics.h"
#include "platform/AppFolders.h"
#include "platform/ChildProcess.h"
#include "tools/WarmRuby.h"
#include "platform/CredentialStore.h"
#include "platform/Defaults.h"
#include "platform/DesktopNotifier.h"
#include "platform/MainQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/Opener.h"
#include "platform/Panels.h"
#include "platform/QtMainQueue.h"
#include "platform/QtSheets.h"
#include "platform/RecentDocuments.h"
#include "platform/SingleInstance.h"
#include "platform/Timer.h"
#include "ui/QtPlaceholderRenderer.h"
#include "app/DelegateNewProjectPorts.h"
#include "app/DelegateWorkingViewPorts.h"
#include "app/QtShell.h"
#include "app/RubyDetector.h"
#include "app/SessionToken.h"
#include "ui/QtWaitingWindow.h"
#include "app/SettingsChecker.h"
#include "app/Wiring.h"

namespace fs = std::filesystem;

namespace vantrel {
namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] auto n = ::write(signalPipe[1], &byte, 1);
}

// SIGTERM, SIGINT and SIGHUP end the main loop normally, so quitting stops every engine.
void quitOnSignals(QApplication& app) {
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &action, nullptr);
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] {
        char buf[16];
        while (::read(signalPipe[0], buf, sizeof buf) > 0) {
        }
        QCoreApplication::exit(0);  // not quit(): an open sheet must not refuse it
    });
}

std::string programFolder() {
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.parent_path().string();
}

}  // namespace

int Application::run(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Vantrel");
    QApplication::setApplicationVersion(VANTREL_VERSION);
    QApplication::setQuitOnLastWindowClosed(RVAppDelegate::applicationShouldTerminateAfterLastWindowClosed());

    // Folder arguments are open-file requests, made absolute against our working folder.
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    std::error_code ec;
    const auto paths = SingleInstance::absolutePaths(args, fs::current_path(ec));

    SingleInstance instance;
    switch (instance.sendToRunning(paths)) {
        case SingleInstance::Handover::Delivered:
            return 0;
        case SingleInstance::Handover::NoAnswer:
            logLine("a running Vantrel did not answer; not starting a second one");
            return 1;
        case SingleInstance::Handover::NoInstance:
            instance.listen();
            break;
    }

    registerQtPlaceholderRenderer();
    auto mainQueue = std::make_shared<QtMainQueue>();
    MainQueue::install(mainQueue);
    quitOnSignals(app);

    const fs::path resources = AppFolders::resources().value_or(fs::path());
    if (resources.empty()) logLine("the resources folder was not found");

    QtTimers timers;
    Wiring* wiring = nullptr;  // the windows are made first and follow the delegate once it exists
    std::unique_ptr<DelegateWorkingViewPorts> dashboardPorts;
    std::unique_ptr<DelegateNewProjectPorts> newProjectPorts;
    QtShell shell({[resources](const std::string& name) { return (resources / "images" / (name + ".png")).string(); },
                   (resources / "Terms.html").string(),
                   [&wiring] { return wiring ? wiring->delegate().config().snapshot()->projectName.value_or("") : ""; },
                   [&dashboardPorts] { return dashboardPorts.get(); },
                   [&wiring]() -> AccountPorts* { return wiring ? &wiring->accountPorts() : nullptr; },
                   nullptr,
                   nullptr,
                   [&newProjectPorts]() -> NewProjectPorts* { return newProjectPorts.get(); }});
    QtSheets sheets(shell.mainWindow());
    DBusDesktopNotifier notifier;
    XdgOpener opener;
    RecentDocuments recent;
    SessionToken token(CredentialStore::standard());
    QtWaitingWindow waiting;

    Wiring program({.shell = shell,
                    .sheets = sheets,
                    .notifier = notifier,
                    .opener = opener,
                    .timers = timers,
                    .defaults = Defaults::standard(),
                    .notifications = NotificationCenter::defaultCenter(),
                    .analytics = defaultAnalytics(),
                    .checker = rubySettingsChecker(),
                    .rubyDetector = loginShellRubyDetector(),
                    .token = &token,
                    .recent = &recent,
                    .waiting = &waiting,
                    .resources = resources,
                    .applicationPath = programFolder()});
    wiring = &program;
    RVAppDelegate& appDelegate = program.delegate();
    dashboardPorts = std::make_unique<DelegateWorkingViewPorts>(appDelegate);
    newProjectPorts = std::make_unique<DelegateNewProjectPorts>(appDelegate, *dashboardPorts, Defaults::standard(), sheets,
                                                                QtPanels::standard(), opener);

    instance.onMessage = [&appDelegate, &shell](const std::vector<std::string>& folders) {
        shell.bringMainWindowToFront();
        for (const auto& folder : folders)
            if (!folder.empty()) appDelegate.applicationOpenFile(folder);
    };
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&appDelegate] {
        // Renders and tools still running would hold up the threads that quitting joins.
        ChildProcess::quit();
        WarmRuby::shared().stop();
        appDelegate.applicationWillTerminate();
    });

    QTimer::singleShot(0, &app, [&appDelegate, paths] {
        appDelegate.applicationDidFinishLaunching();
        for (const auto& path : paths) appDelegate.applicationOpenFile(path);
        logLine(std::string("Vantrel ") + VANTREL_VERSION + " started");
    });
    const int status = QApplication::exec();
    MainQueue::shutdown();
    wiring = nullptr;
    return status;
}

}  // namespace vantrel
