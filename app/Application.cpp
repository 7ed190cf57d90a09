#include "app/Application.h"
#include "app/CommandLine.h"

#include <clocale>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QMainWindow>
#include <QSocketNotifier>
#include <QTimer>

#include "core/LogLevel.h"
#include "core/WriteAll.h"
#include "platform/Analytics.h"
#include "platform/AppFolders.h"
#include "platform/ChildProcess.h"
#include "tools/WarmNode.h"
#include "tools/WarmRuby.h"
#include "platform/CredentialStore.h"
#include "platform/Defaults.h"
#include "platform/DesktopNotifier.h"
#include "platform/HeadlessSheets.h"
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

void onSignal(int sig) {
    const char byte = static_cast<char>(sig);
    [[maybe_unused]] auto n = ::write(signalPipe[1], &byte, 1);
}

// SIGTERM, SIGINT and SIGHUP end the main loop normally, so quitting stops every engine; the
// exit status is the shell's for a death by that signal (130 for Ctrl-C, 143 for SIGTERM).
void quitOnSignals(QApplication& app) {
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &action, nullptr);
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char buf[16];
        int sig = 0;
        for (ssize_t n; (n = ::read(signalPipe[0], buf, sizeof buf)) > 0;)
            if (sig == 0) sig = static_cast<unsigned char>(buf[0]);
        if (sig == 0) return;
        logLine(std::string("quitting on ") + (sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "SIGHUP"));
        QCoreApplication::exit(128 + sig);  // not quit(): an open sheet must not refuse it
    });
}

// Qt's own messages join the log; the platform plugins' notes (fonts, window hints an
// offscreen or minimal platform lacks) only as debug entries.
void qtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const std::string category = context.category ? context.category : "";
    LogLevel level = LogLevel::warning;
    if (type == QtDebugMsg || type == QtInfoMsg) level = LogLevel::debug;
    else if (type == QtCriticalMsg || type == QtFatalMsg) level = LogLevel::error;
    else if (category.rfind("qt.", 0) == 0 || message.contains("plugin") || message.startsWith("QFont"))
        level = LogLevel::debug;
    logLine(level, "Qt: " + message.toStdString());
}

std::string programFolder() {
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.parent_path().string();
}

}  // namespace

int Application::run(int argc, char** argv) {
    // A closed standard output or error (`vantrel DIR 2>&1 | grep -m1 serving`) must not end the
    // program at its next log line: writes to it fail with EPIPE and are dropped (core/Log.h),
    // and serving goes on. Before anything is written. Children get the default back
    // (platform/ChildProcess.h).
    ::signal(SIGPIPE, SIG_IGN);
    // Options first: they need no display, and one is never taken for a folder nor handed to a
    // running Vantrel.
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    const CommandLine line = CommandLine::parse(args);
    switch (line.action) {
    case CommandLine::Action::help:
        writeAll(STDOUT_FILENO, CommandLine::usage());
        return 0;
    case CommandLine::Action::version:
        writeAll(STDOUT_FILENO, std::string("Vantrel ") + VANTREL_VERSION + "\n");
        return 0;
    case CommandLine::Action::refuse:
        writeAll(STDERR_FILENO, "vantrel: " + line.error + "\n" + CommandLine::usage());
        return 2;
    case CommandLine::Action::open:
        break;
    }

    qInstallMessageHandler(qtMessage);
    QApplication app(argc, argv);
    // Qt has just set the C library's locale from the environment. Numbers the program writes
    // or reads for a machine (settings, arguments of tools, log lines that scripts read) keep "."
    // as the decimal point whatever the user's language; Qt's own locale serves what a person reads.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName("Vantrel");
    QApplication::setApplicationVersion(VANTREL_VERSION);
    QApplication::setQuitOnLastWindowClosed(RVAppDelegate::applicationShouldTerminateAfterLastWindowClosed());

    // Folder arguments are open-file requests, made absolute against our working folder.
    std::error_code ec;
    const auto paths = SingleInstance::absolutePaths(line.folders, fs::current_path(ec));

    SingleInstance instance;
    switch (instance.sendToRunning(paths)) {
        case SingleInstance::Handover::Delivered:
            return 0;
        case SingleInstance::Handover::NoAnswer:
            logLine(LogLevel::error, "a running Vantrel did not answer; not starting a second one");
            return 1;
        case SingleInstance::Handover::NoInstance:
            instance.listen();
            break;
        case SingleInstance::Handover::NotOurs:
            break;  // the place belongs to another user (logged): this one runs on its own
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
    // Without a display no one sees a sheet: it goes to standard error instead.
    QtSheets windowSheets(shell.mainWindow());
    HeadlessSheets headlessSheets;
    Sheets& sheets = HeadlessSheets::noDisplay() ? static_cast<Sheets&>(headlessSheets) : windowSheets;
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
        WarmNode::shared().stop();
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
