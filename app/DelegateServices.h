#pragma once
// What the delegate (app/RVAppDelegate.h) reaches outside itself: the services of the settings
// operations and of the shell, filled by the wiring root (app/Wiring.h).
#include <filesystem>

namespace vantrel {

// Settings.
class Analytics;
class Defaults;
class RubyDetector;
class SettingsChecker;
class SettingsHost;
class Sheets;
// Shell.
class DesktopNotifier;
class Editor;
class NotificationCenter;
class Opener;
class PreviewServerMaker;
class ProcessEngineMaker;
class ProjectQueue;
class RecentDocuments;
class SessionToken;
class Shell;
class Timers;
class WaitingWindow;

// What the settings operations reach outside the delegate: borrowed, they must outlive it, and
// none may be null. `host` is the settings-alone delegate's; the whole delegate is its own.
struct SettingsServices {
    SettingsHost* host = nullptr;
    Sheets* sheets = nullptr;
    Analytics* analytics = nullptr;
    SettingsChecker* checker = nullptr;
    RubyDetector* rubyDetector = nullptr;
    Defaults* defaults = nullptr;                // "workingDirectory": the remembered folder
    NotificationCenter* notifications = nullptr;  // where "projectname" is posted
};

// What the shell operations (start-up, the status hub, opening a project, the servers) reach
// outside the delegate. Borrowed: each must outlive the delegate. Only `token` and `recent` may
// be null (no session kept, no recent list); the wiring root (app/Wiring.h) fills the rest.
struct ShellServices {
    Shell* shell = nullptr;
    SessionToken* token = nullptr;
    Timers* timers = nullptr;
    DesktopNotifier* notifier = nullptr;
    Opener* opener = nullptr;
    RecentDocuments* recent = nullptr;
    PreviewServerMaker* previewServers = nullptr;  // the preview server objects (app/Makers.h)
    ProcessEngineMaker* engines = nullptr;         // the long-running processes' engines
    Editor* editor = nullptr;                      // opens files for the browser extension
    ProjectQueue* projects = nullptr;              // the exports' queues (null: no export runs)
    WaitingWindow* waiting = nullptr;              // the reachability check's window; null: none
    std::filesystem::path resources;        // the resources folder
    std::filesystem::path applicationPath;  // the running program's folder
};

}  // namespace vantrel
