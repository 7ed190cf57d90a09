#pragma once
// The windows beneath the delegate: the main window (title strip, screens, status strip, menu),
// the account window, the tray item, the terms sheet and the folder panel. The delegate decides;
// the shell only shows. `QtShell` is the program's; tests use a recording double. No operation
// here decides anything the delegate should.
#include <functional>
#include <string>
#include <vector>

namespace vantrel {

enum class Screen { Working, NewProject, SimpleDialog, Settings, Login, Signup };
const char* screenClassName(Screen screen);

enum class MenuItem { OpenRecent, CreateProject, ExportSite };

// What the windows send back to the delegate.
struct ShellActions {
    std::function<void()> restore;                         // tray item activated
    std::function<void()> showHelp;                        // the title strip's help button
    std::function<void(const std::string&)> openRecent;    // a pick from "Open Recent"
    std::function<void()> newProject;                      // the create-project menu item
    std::function<void()> closeTheWindow;                  // the quit menu item
    std::function<void()> notificationClicked;             // a desktop notification was clicked
    std::function<void()> exportSite;                      // the "Export Site..." menu item
    std::function<void(double)> tableSize;                 // the grip's drag ended: the list size
    std::function<void()> showAccount;                     // "Account..." of the "Account" menu
    std::function<void()> logout;                          // "Log Out" of the "Account" menu
    std::function<void()> showSettings;                    // "Settings..." (Ctrl+,) of the "File" menu
};

class Shell {
public:
    virtual ~Shell() = default;

    virtual void setActions(ShellActions actions) = 0;

    // Main window ("whiteWindow"): shows a screen as its content (created on first use and kept;
    // the simple-mode dialog is made anew each time) and sends it `wakeUp`.
    virtual void showScreen(Screen screen) = 0;
    virtual void setScreenValue(Screen screen, const std::string& key, const std::string& value) = 0;
    virtual void bringMainWindowToFront() = 0;  // to the front, key, application activated
    virtual void hideMainWindow() = 0;
    virtual bool mainWindowMiniaturised() const = 0;
    virtual void deminiaturiseMainWindow() = 0;
    virtual void activateApplication() = 0;
    virtual void setProjectTitle(const std::string& title) = 0;
    virtual void setMenuItem(MenuItem item, bool enabled, bool visible) = 0;
    virtual void setRecentProjects(const std::vector<std::string>& folders) = 0;
    // The dashboard's view-in-browser button: false when the dashboard does not exist yet.
    virtual bool updateLocalButtonDisabled(bool disabled) = 0;
    // The dashboard's publish button: false when the dashboard does not exist yet.
    virtual bool setPublishButtonEnabled(bool enabled) = 0;
    // The publish progress box: its height is `fraction` (0 to 1) of its track; 0 hides it.
    virtual void setProgress(double fraction) = 0;

    // Account window ("whiteLoginWindow").
    virtual void showAccountScreen(Screen screen) = 0;  // Login or Signup; window to the front
    virtual void hideAccountWindow() = 0;
    virtual bool accountWindowVisible() const = 0;

    // The dashboard's tools pane, shown again (the dashboard's `toolsClick:`).
    virtual void showToolsPane() = 0;
    // The dashboard prepared again (its `wakeUp`), when it exists.
    virtual void wakeUpWorkingView() = 0;

    // Status strip and the hub's text fields.
    virtual void updateStrip(const std::string& code, bool todosShowing, const std::string& percentage) = 0;
    virtual void stripTodoShowing(bool todosShowing) = 0;
    virtual void setStatusText(const std::string& code) = 0;
    virtual void setTodoCount(const std::string& count) = 0;

    // Tray item.
    virtual void setStatusItemImage(const std::string& imageName) = 0;

    // A desktop notification that could not be delivered (no notification service): shown in the
    // main window instead, until the user closes it or the next one replaces it.
    virtual void showNotice(const std::string& title, const std::string& message) = 0;

    // The terms sheet on the account window: `agree` for its agree button (the delegate ends
    // the sheet with `endTermsSheet`), `exit` for its exit button, `ended` once it has ended,
    // `viewTerms` for its view-terms button (the sheet stays).
    virtual void showTermsSheet(std::function<void()> agree, std::function<void()> exit, std::function<void()> ended,
                                std::function<void()> viewTerms) = 0;
    virtual void endTermsSheet() = 0;

    // A directory panel as a sheet on the main window; `chosen` only on OK with a folder.
    virtual void chooseFolder(const std::string& message, std::function<void(const std::string&)> chosen) = 0;

    // Ends the run on the next turn of the main loop.
    virtual void quit(int exitCode = 0) = 0;
};

}  // namespace vantrel
