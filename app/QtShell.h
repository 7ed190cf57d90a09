#pragma once
// The program's windows: the main window ("whiteWindow") with the 43 px title strip at the top
// of its client area, the notice bar, the current screen and the status strip; its menu; the
// account window ("whiteLoginWindow"); the tray item; the terms sheet and folder panels.
//
// What the main window shows follows the screen in front: the window's status strip shows only
// on the screens of an open project that have no strip of their own (the settings shell, the
// setup dialog); the title names the open project ("NAME - Vantrel", the strip's title "NAME")
// from the time it names itself (or its dashboard shows) until the new-project screen shows, and
// is "Vantrel" otherwise. The resize grip lies at the bottom centre of the window on every screen. The
// account window opens beside the main window, wholly on the main window's screen.
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <QObject>
#include <QPointer>

#include "app/Shell.h"
#include "platform/Timer.h"
#include "ui/ResizeDrag.h"
#include "ui/TermsWindowController.h"
#include "ui/Screen.h"

class QAbstractButton;
class QAction;
class QLabel;
class QMainWindow;
class QMenu;
class QStackedWidget;
class QWidget;

namespace vantrel {

class ScreenView;
class WorkingViewController;
class WorkingViewPorts;
class AccountPorts;
class NewProjectPorts;
class NewProjectViewController;
class NotificationCenter;
class Panels;
class StatusBar;
class StatusItem;
class TermsWindowController;
class TitleStrip;

class QtShell : public QObject, public Shell, public ResizeHost {
    Q_OBJECT
public:
    struct Resources {
        std::function<std::string(const std::string&)> imagePath;  // image name → PNG file
        std::string termsPath;                                      // "Terms.html"
        std::function<std::string()> projectName;                  // for the strip's "101"
        std::function<WorkingViewPorts*()> workingPorts;           // the dashboard's; null: no dashboard
        std::function<AccountPorts*()> accountPorts;                // what the account screens reach
        Panels* panels = nullptr;                                   // null: the Qt panels
        NotificationCenter* notifications = nullptr;                // null: the default centre
        // What the new-project screen and the simple-mode dialog reach; null: neither is shown.
        std::function<NewProjectPorts*()> newProjectPorts;
    };

    explicit QtShell(Resources resources, QObject* parent = nullptr);
    ~QtShell() override;

    void setActions(ShellActions actions) override { actions_ = std::move(actions); }
    void showScreen(Screen screen) override;
    void setScreenValue(Screen screen, const std::string& key, const std::string& value) override;
    void bringMainWindowToFront() override;
    void hideMainWindow() override;
    bool mainWindowMiniaturised() const override;
    void deminiaturiseMainWindow() override;
    void activateApplication() override;
    void setProjectTitle(const std::string& title) override;
    void setMenuItem(MenuItem item, bool enabled, bool visible) override;
    void setRecentProjects(const std::vector<std::string>& folders) override;
    bool updateLocalButtonDisabled(bool disabled) override;
    // The dashboard's publish progress box (nothing while no dashboard exists).
    void setProgress(double fraction) override;
    void showAccountScreen(Screen screen) override;
    void hideAccountWindow() override;
    bool accountWindowVisible() const override;
    void showToolsPane() override;
    void wakeUpWorkingView() override;
    bool setPublishButtonEnabled(bool enabled) override;
    void updateStrip(const std::string& code, bool todosShowing, const std::string& percentage) override;
    void stripTodoShowing(bool todosShowing) override;
    void setStatusText(const std::string& code) override { statusText_ = code; }
    void setTodoCount(const std::string& count) override;
    void setStatusItemImage(const std::string& imageName) override;
    void showNotice(const std::string& title, const std::string& message) override;
    void showTermsSheet(std::function<void()> agree, std::function<void()> exit, std::function<void()> ended,
                        std::function<void()> viewTerms) override;
    void endTermsSheet() override;
    void chooseFolder(const std::string& message, std::function<void(const std::string&)> chosen) override;
    void quit(int exitCode = 0) override;

    // The grip at the main window's bottom edge resizes the main window.
    QWidget* resizedWindow() override;
    void tableSize(double size) override;

    // For the program's wiring and for checks.
    QMainWindow* mainWindow() const { return main_; }
    QWidget* accountWindow() const { return account_; }
    TitleStrip* titleStrip() const { return title_; }
    StatusBar* statusBar() const { return strip_; }
    ResizeDrag* grip() const { return grip_; }
    StatusItem* statusItem() const { return tray_; }
    TermsWindowController* termsController() const { return terms_; }
    ScreenView* screen(Screen screen) const;
    ScreenView* currentScreen() const;
    WorkingViewController* dashboard() const;
    NewProjectViewController* newProjectScreen() const;
    QMenu* openRecentMenu() const { return openRecentMenu_; }
    QAction* menuAction(MenuItem item) const;
    // "Account..." and "Log Out" of the "Account" menu, "Vantrel Help" of the "Help" menu.
    QAction* showAccountAction() const { return showAccount_; }
    QAction* logoutAction() const { return logout_; }
    QAction* showHelpAction() const { return showHelp_; }
    // "Settings..." of the "File" menu (Ctrl+,): the settings shell; pressed while the shell is in
    // front, the screen shown before it again.
    QAction* settingsAction() const { return settings_; }
    // The bar that shows undelivered desktop notifications, its text and its close button.
    QWidget* noticeBar() const { return noticeBar_; }
    QLabel* noticeText() const { return noticeText_; }
    QAbstractButton* noticeClose() const { return noticeClose_; }
    const std::string& statusText() const { return statusText_; }
    const std::string& todoCount() const { return todoCount_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ScreenView* make(Screen screen);
    void buildNoticeBar();
    void screenShown();
    void showFrame();
    void placeGrip();
    void placeAccountWindow();

    Resources resources_;
    ShellActions actions_;
    QtTimers timers_;  // the turning marks of the windows
    QMainWindow* main_ = nullptr;
    TitleStrip* title_ = nullptr;
    QStackedWidget* content_ = nullptr;
    StatusBar* strip_ = nullptr;
    QWidget* central_ = nullptr;
    ResizeDrag* grip_ = nullptr;
    QWidget* noticeBar_ = nullptr;
    QLabel* noticeText_ = nullptr;
    QAbstractButton* noticeClose_ = nullptr;
    QWidget* account_ = nullptr;
    QStackedWidget* accountContent_ = nullptr;
    StatusItem* tray_ = nullptr;
    QPointer<TermsWindowController> terms_;
    QAction* createProject_ = nullptr;
    QAction* exportSite_ = nullptr;
    QAction* openRecent_ = nullptr;
    QMenu* openRecentMenu_ = nullptr;
    QAction* showAccount_ = nullptr;
    QAction* logout_ = nullptr;
    QAction* showHelp_ = nullptr;
    QAction* settings_ = nullptr;
    std::map<Screen, QPointer<ScreenView>> screens_;
    std::string projectTitle_;
    bool projectOpen_ = false;      // a project named itself or its dashboard showed, and the
                                    // new-project screen has not shown since
    std::optional<Screen> front_;   // the screen in front of the main window
    std::optional<Screen> beforeSettings_;
    std::string statusText_;
    std::string todoCount_ = "0";
};

}  // namespace vantrel
