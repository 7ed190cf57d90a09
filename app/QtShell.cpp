/*
 * Builds the application's Qt windows and runs them. The main window holds a title strip, a notice
 * bar, a stack of screens and a status strip; a separate account window has its own stack; menus
 * and a tray item complete the set. Screens are made on first need through make(), from ports the
 * resources supply. They are cached in screens_ and brought forward by showScreen or
 * showAccountScreen. Each menu, button and tray action forwards to its callback in actions_ only
 * when that callback is set. front_, projectOpen_ and projectTitle_ together decide, through
 * showFrame, whether the strip shows and what the titles read.
 */
#include "app/QtShell.h"

#include <algorithm>

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QToolButton>
#include <QImage>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "core/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/Panels.h"
#include "platform/StatusItem.h"
#include "ui/Colours.h"
#include "ui/StatusBar.h"
#include "ui/support/Fonts.h"
#include "ui/TermsWindowController.h"
#include "ui/TitleStrip.h"
#include "ui/account/WhiteLoginViewController.h"
#include "ui/account/WhiteSignupViewController.h"
#include "ui/placeholders/PlaceholderScreen.h"
#include "ui/WorkingViewController.h"
#include "ui/dialogs/SimpleDialogViewController.h"
#include "ui/newproject/NewProjectViewController.h"
#include "ui/settings/SettingsViewController.h"

namespace vantrel {
namespace {
// Horizontal space between the main window's frame and the account window placed beside it.
constexpr int kAccountWindowGap = 16;
}  // namespace

QtShell::QtShell(Resources resources, QObject* parent) : QObject(parent), resources_(std::move(resources)) {
    main_ = new QMainWindow();
    main_->setObjectName("whiteWindow");
    main_->setWindowTitle("Vantrel");
    main_->resize(900, 600);
    auto* central = new QWidget(main_);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    title_ = new TitleStrip(central);
    if (resources_.imagePath) title_->helpButton()->setImage(QImage(QString::fromStdString(resources_.imagePath("support"))));
    connect(title_, &TitleStrip::helpClicked, this, [this] {
        if (actions_.showHelp) actions_.showHelp();
    });
    // buildNoticeBar parents the bar to central_, so this assignment must come before it.
    central_ = central;
    buildNoticeBar();
    content_ = new QStackedWidget(central);
    strip_ = new StatusBar(timers_, central);
    strip_->setFixedHeight(StatusBar::kHeight);
    // The name is pulled whenever the strip asks for it, and it is empty when the resources give
    // no source.
    strip_->setProjectNameSource([this] { return resources_.projectName ? resources_.projectName() : std::string(); });
    layout->addWidget(title_);
    layout->addWidget(noticeBar_);
    // Stretch 1 gives the screen stack all spare height; title, notice bar and strip keep their
    // own sizes.
    layout->addWidget(content_, 1);
    layout->addWidget(strip_);
    main_->setCentralWidget(central);
    // The grip lies over the window's bottom edge, centred, over whatever screen is in front.
    grip_ = new ResizeDrag(*this, central);
    grip_->setObjectName("grip");
    grip_->resize(grip_->sizeHint());
    // The filter sees the central widget's resizes, so placeGrip can keep the grip on the bottom
    // edge.
    central->installEventFilter(this);
    placeGrip();

    QMenu* file = main_->menuBar()->addMenu("File");
    createProject_ = file->addAction("New Project...");
    connect(createProject_, &QAction::triggered, this, [this] {
        if (actions_.newProject) actions_.newProject();
    });
    openRecentMenu_ = file->addMenu("Open Recent");
    openRecent_ = openRecentMenu_->menuAction();
    exportSite_ = file->addAction("Export Site...");
    connect(exportSite_, &QAction::triggered, this, [this] {
        if (actions_.exportSite) actions_.exportSite();
    });
    file->addSeparator();
    settings_ = file->addAction("Settings...");
    settings_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    connect(settings_, &QAction::triggered, this, [this] {
        // A second press leaves the settings shell for the screen it covered.
        if (front_ == Screen::Settings && beforeSettings_) {
            showScreen(*beforeSettings_);
            return;
        }
        if (actions_.showSettings) actions_.showSettings();
    });
    file->addSeparator();
    QAction* quitAction = file->addAction("Quit Vantrel");
    quitAction->setShortcut(QKeySequence::Quit);
    connect(quitAction, &QAction::triggered, this, [this] {
        // With no close callback set, the menu quits the application directly with exit code 0.
        if (actions_.closeTheWindow) actions_.closeTheWindow();
        else quit(0);
    });

    QMenu* accountMenu = main_->menuBar()->addMenu("Account");
    showAccount_ = accountMenu->addAction("Account...");
    connect(showAccount_, &QAction::triggered, this, [this] {
        if (actions_.showAccount) actions_.showAccount();
    });
    logout_ = accountMenu->addAction("Log Out");
    connect(logout_, &QAction::triggered, this, [this] {
        if (actions_.logout) actions_.logout();
    });
    QMenu* help = main_->menuBar()->addMenu("Help");
    showHelp_ = help->addAction("Vantrel Help");
    connect(showHelp_, &QAction::triggered, this, [this] {
        if (actions_.showHelp) actions_.showHelp();
    });

    // Created without a parent, so it is a separate top-level window, deleted by the destructor.
    account_ = new QWidget();
    account_->setObjectName("whiteLoginWindow");
    account_->setWindowTitle("Vantrel");
    account_->resize(420, 520);
    auto* accountLayout = new QVBoxLayout(account_);
    accountLayout->setContentsMargins(0, 0, 0, 0);
    accountContent_ = new QStackedWidget(account_);
    accountLayout->addWidget(accountContent_);

    // Without an image-path function, the tray item gets one that answers "" for every name.
    tray_ = new StatusItem(resources_.imagePath ? resources_.imagePath
                                                : std::function<std::string(const std::string&)>(
                                                      [](const std::string&) { return std::string(); }),
                           this);
    tray_->onActivate = [this] {
        if (actions_.restore) actions_.restore();
    };
}

// Both top-level windows have no parent, so nothing else deletes them; their child widgets go with
// them.
QtShell::~QtShell() {
    delete account_;
    delete main_;
}

// Returns a new screen, or nullptr when the ports that screen needs are missing; each such case is
// logged, and the callers then show nothing.
ScreenView* QtShell::make(Screen screen) {
    switch (screen) {
        case Screen::Working: {
            // Ports are asked for each time a screen is made, so ports supplied after start-up are
            // picked up.
            WorkingViewPorts* ports = resources_.workingPorts ? resources_.workingPorts() : nullptr;
            if (!ports) {
                logLine("the dashboard has no delegate to follow");
                return nullptr;
            }
            return new WorkingViewController(*ports, timers_);
        }
        case Screen::NewProject:
        // Both screens share the new-project ports.
        case Screen::SimpleDialog: {
            NewProjectPorts* ports = resources_.newProjectPorts ? resources_.newProjectPorts() : nullptr;
            if (!ports) {
                logLine("the new-project screen and the setup dialog have no delegate to follow");
                return nullptr;
            }
            if (screen == Screen::NewProject) return new NewProjectViewController(*ports);
            return new SimpleDialogViewController(*ports);
        }
        // The settings screen needs no ports.
        case Screen::Settings: return new SettingsViewController();
        case Screen::Login:
        case Screen::Signup: {
            AccountPorts* ports = resources_.accountPorts ? resources_.accountPorts() : nullptr;
            if (!ports) {
                logLine("the account screens cannot be shown: nothing reaches the service");
                return nullptr;
            }
            if (screen == Screen::Login) return new WhiteLoginViewController(*ports, timers_);
            return new WhiteSignupViewController(
                *ports, timers_, resources_.notifications ? *resources_.notifications : NotificationCenter::defaultCenter(),
                resources_.panels ? *resources_.panels : QtPanels::standard());
        }
    }
    // Reached only for a Screen value outside the cases above.
    return nullptr;
}

ScreenView* QtShell::screen(Screen s) const {
    auto it = screens_.find(s);
    // Looks up without creating: a screen never made gives nullptr, whereas screens_[s] in the
    // callers inserts an empty slot.
    return it == screens_.end() ? nullptr : it->second.data();
}

// nullptr when the stack is empty or its current widget is not a ScreenView.
ScreenView* QtShell::currentScreen() const { return qobject_cast<ScreenView*>(content_->currentWidget()); }

// nullptr until the dashboard has been made; the dashboard forwarders below then do nothing.
WorkingViewController* QtShell::dashboard() const { return qobject_cast<WorkingViewController*>(screen(Screen::Working)); }

NewProjectViewController* QtShell::newProjectScreen() const {
    return qobject_cast<NewProjectViewController*>(screen(Screen::NewProject));
}

void QtShell::buildNoticeBar() {
    noticeBar_ = new QWidget(central_);
    noticeBar_->setObjectName("noticeBar");
    noticeBar_->setAutoFillBackground(true);
    QPalette pal = noticeBar_->palette();
    pal.setColor(QPalette::Window, Colours::statusBarOrange());
    pal.setColor(QPalette::WindowText, Colours::statusBarOrangeText());
    pal.setColor(QPalette::ButtonText, Colours::statusBarOrangeText());
    noticeBar_->setPalette(pal);
    auto* row = new QHBoxLayout(noticeBar_);
    row->setContentsMargins(21, 8, 12, 8);
    noticeText_ = new QLabel(noticeBar_);
    noticeText_->setObjectName("noticeText");
    // Plain text, so characters that look like markup in a message show as typed.
    noticeText_->setTextFormat(Qt::PlainText);
    noticeText_->setWordWrap(true);
    noticeText_->setFont(helvetica(13));
    noticeText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* close = new QToolButton(noticeBar_);
    close->setObjectName("noticeClose");
    close->setText(QString::fromUtf8("\u2715"));
    close->setToolTip("Close");
    close->setAutoRaise(true);
    noticeClose_ = close;
    row->addWidget(noticeText_, 1);
    row->addWidget(close, 0, Qt::AlignTop);
    // Closing only hides the bar; the next showNotice shows it again with new text.
    connect(close, &QAbstractButton::clicked, noticeBar_, &QWidget::hide);
    noticeBar_->hide();
}

void QtShell::showNotice(const std::string& title, const std::string& message) {
    // Example: title "" with message "Saved" shows "Vantrel  Saved", and an empty message shows
    // the head alone.
    const QString head = QString::fromStdString(title.empty() ? "Vantrel" : title);
    noticeText_->setText(message.empty() ? head : head + "  " + QString::fromStdString(message));
    noticeBar_->show();
}

namespace {
// "Vantrel" is the name of no project: the start-up sets it until a project names itself.
bool namesAProject(const std::string& title) { return !title.empty() && title != "Vantrel"; }
}  // namespace

// What the window shows around the screen in front. The dashboard has a strip of its own, and the
// new-project screen has no project: the window's strip hides for both (it stays fed).
void QtShell::screenShown() {
    // Only these two screens change whether a project counts as open; any other screen keeps the
    // last state.
    if (front_ == Screen::Working) projectOpen_ = true;
    else if (front_ == Screen::NewProject) projectOpen_ = false;
    showFrame();
    placeGrip();
}

void QtShell::showFrame() {
    // Before any screen has been shown, front_ is empty, and the strip's visibility is left as it
    // is.
    if (front_) strip_->setVisible(projectOpen_ && front_ != Screen::Working && front_ != Screen::NewProject);
    // Example: project open, titled "Blog", with Settings in front gives "Blog - Vantrel"; with
    // the new-project screen in front it gives "Vantrel".
    const bool named = projectOpen_ && namesAProject(projectTitle_) && front_ != Screen::NewProject;
    title_->setTitle(named ? QString::fromStdString(projectTitle_) : QString("Vantrel"));
    main_->setWindowTitle(named ? QString::fromStdString(projectTitle_ + " - Vantrel") : QString("Vantrel"));
}

void QtShell::showScreen(Screen s) {
    auto& slot = screens_[s];
    // The setup dialog is rebuilt on every showing. The old one leaves the stack and is deleted
    // once control returns to the event loop.
    if (s == Screen::SimpleDialog && slot) {
        content_->removeWidget(slot);
        slot->deleteLater();
        slot = nullptr;
    }
    if (!slot) {
        slot = make(s);
        // If the screen cannot be made, the current screen and front_ stay unchanged.
        if (!slot) return;
        content_->addWidget(slot);
    }
    // Remembers the screen that Settings covers, so a second Settings press can return to it.
    // Showing Settings while it is already in front keeps the earlier screen.
    if (s == Screen::Settings && front_ && front_ != Screen::Settings) beforeSettings_ = front_;
    content_->setCurrentWidget(slot);
    front_ = s;
    screenShown();
    // wakeUp runs on every showing, after the frame has been updated.
    slot->wakeUp();
    if (!main_->isVisible()) main_->show();
}

// Makes the screen if needed without showing it: account screens go on the account stack, and all
// others on the main stack. The pair reaches the screen only when it is a PlaceholderScreen;
// otherwise the value is dropped.
void QtShell::setScreenValue(Screen s, const std::string& key, const std::string& value) {
    auto& slot = screens_[s];
    if (!slot) {
        slot = make(s);
        if (!slot) return;
        if (s == Screen::Login || s == Screen::Signup) accountContent_->addWidget(slot);
        else content_->addWidget(slot);
    }
    if (auto* stand = qobject_cast<PlaceholderScreen*>(slot.data())) stand->setValue(key, value);
}

void QtShell::bringMainWindowToFront() {
    main_->show();
    main_->raise();
    main_->activateWindow();
    activateApplication();
}

void QtShell::hideMainWindow() { main_->hide(); }

bool QtShell::mainWindowMiniaturised() const { return main_->isMinimized(); }

void QtShell::deminiaturiseMainWindow() { main_->showNormal(); }

void QtShell::activateApplication() {
    // The account window comes forward only when it is the one window showing.
    QWidget* w = account_->isVisible() && !main_->isVisible() ? account_ : main_;
    w->raise();
    w->activateWindow();
}

void QtShell::setProjectTitle(const std::string& title) {
    projectTitle_ = title;
    // A title that names a project marks one as open; "" or "Vantrel" marks none, even with the
    // dashboard in front.
    projectOpen_ = namesAProject(title);
    showFrame();
}

QAction* QtShell::menuAction(MenuItem item) const {
    switch (item) {
        case MenuItem::OpenRecent: return openRecent_;
        case MenuItem::CreateProject: return createProject_;
        case MenuItem::ExportSite: return exportSite_;
    }
    return nullptr;
}

void QtShell::setMenuItem(MenuItem item, bool enabled, bool visible) {
    QAction* a = menuAction(item);
    a->setEnabled(enabled);
    a->setVisible(visible);
}

// Rebuilt from scratch on each call. Each action captures its folder by value, so the folder
// outlives the vector.
void QtShell::setRecentProjects(const std::vector<std::string>& folders) {
    openRecentMenu_->clear();
    for (const auto& folder : folders) {
        QAction* a = openRecentMenu_->addAction(QString::fromStdString(folder));
        connect(a, &QAction::triggered, this, [this, folder] {
            if (actions_.openRecent) actions_.openRecent(folder);
        });
    }
}

// false when no dashboard exists yet, so the caller knows the change was not applied.
bool QtShell::updateLocalButtonDisabled(bool disabled) {
    auto* working = dashboard();
    if (!working) return false;
    working->updateLocalButtonDisabled(disabled);
    return true;
}

void QtShell::showToolsPane() {
    if (auto* working = dashboard()) working->toolsClick();
}

void QtShell::wakeUpWorkingView() {
    if (auto* working = dashboard()) working->wakeUp();
}

// false when no dashboard exists yet, so the caller knows the button was left alone.
bool QtShell::setPublishButtonEnabled(bool enabled) {
    auto* working = dashboard();
    if (!working) return false;
    working->setPublishButtonEnabled(enabled);
    return true;
}

void QtShell::setProgress(double fraction) {
    if (auto* working = dashboard()) working->setProgress(fraction);
}

void QtShell::showAccountScreen(Screen s) {
    auto& slot = screens_[s];
    if (!slot) {
        slot = make(s);
        if (!slot) return;
        accountContent_->addWidget(slot);
    } else if (accountContent_->indexOf(slot) < 0) {
        accountContent_->addWidget(slot);
    }
    accountContent_->setCurrentWidget(slot);
    if (!account_->isVisible()) {
        // Placed only when the window is hidden and the main window shows; a reshow otherwise
        // keeps its previous position.
        if (main_->isVisible()) placeAccountWindow();
        account_->show();
    }
    account_->raise();
    account_->activateWindow();
    slot->wakeUp();
}

// Beside the main window, not over it, so what it shows stays in view: at its right when that fits
// on the main window's screen, else at its left, else as far right as the screen allows; always
// wholly on that screen (a window larger than the screen keeps its top-left corner on it).
void QtShell::placeAccountWindow() {
    const QRect frame = main_->frameGeometry();
    QScreen* screen = QGuiApplication::screenAt(frame.center());
    // screenAt gives nullptr when the frame's centre lies off every screen; the window's own
    // screen is used instead.
    if (!screen) screen = main_->screen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    // The frame's size (the client's until the window has first been shown); `move` places the frame.
    const QSize size = account_->frameGeometry().size();
    // Example: main frame spanning x 100..999 on a screen 0..1919, with a 420-wide window: x =
    // 999+1+16 = 1016, and 1016+420 = 1436 fits.
    int x = frame.right() + 1 + kAccountWindowGap;
    if (x + size.width() > area.right() + 1) {
        // Example: main frame spanning x 100..1800: 1817+420 overflows 1920, and left = 100-16-420
        // = -336 lies off screen, so x = 1920-420 = 1500.
        const int left = frame.left() - kAccountWindowGap - size.width();
        x = left >= area.left() ? left : area.right() + 1 - size.width();
    }
    // max is applied last, so for a window wider than the area the left edge wins.
    x = std::max(area.left(), std::min(x, area.right() + 1 - size.width()));
    // Aligns the top with the main window's, lifted so the bottom stays on screen but never above
    // the area's top.
    const int y = std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - size.height()));
    account_->move(x, y);
}

void QtShell::hideAccountWindow() { account_->hide(); }

bool QtShell::accountWindowVisible() const { return account_->isVisible(); }

void QtShell::updateStrip(const std::string& code, bool todosShowing, const std::string& percentage) {
    strip_->updateStatus(code, todosShowing, percentage);
}

void QtShell::stripTodoShowing(bool todosShowing) { strip_->todoshowing(todosShowing); }

QWidget* QtShell::resizedWindow() { return main_; }

void QtShell::tableSize(double size) {
    if (actions_.tableSize) actions_.tableSize(size);
}

bool QtShell::eventFilter(QObject* watched, QEvent* event) {
    // Returns the base result, so the resize still reaches the central widget.
    if (watched == central_ && event->type() == QEvent::Resize) placeGrip();
    return QObject::eventFilter(watched, event);
}

void QtShell::placeGrip() {
    // Example: a central widget of 900×560 and a grip of 40×10 put the grip at (430, 550).
    grip_->move((central_->width() - grip_->width()) / 2, central_->height() - grip_->height());
    // Raised above its siblings, so the layout's widgets do not cover it.
    grip_->raise();
}

// Only stored here; the strip is not updated.
void QtShell::setTodoCount(const std::string& count) { todoCount_ = count; }

void QtShell::setStatusItemImage(const std::string& imageName) { tray_->setImage(imageName); }

void QtShell::showTermsSheet(std::function<void()> agree, std::function<void()> exit, std::function<void()> ended,
                             std::function<void()> viewTerms) {
    // The terms sheet is parented to the account window, so that window is shown first.
    if (!account_->isVisible()) account_->show();
    // Made once and reused; every call replaces all four callbacks.
    if (!terms_) terms_ = new TermsWindowController(resources_.termsPath, account_);
    terms_->onAgree = std::move(agree);
    terms_->onExit = std::move(exit);
    terms_->onViewTerms = std::move(viewTerms);
    terms_->onEnded = [this, ended = std::move(ended)] {
        // The account window was only the sheet's parent: it goes when nothing else is in it.
        if (!accountContent_->currentWidget()) account_->hide();
        // The caller's ended callback runs after the account window has been dealt with.
        if (ended) ended();
    };
    terms_->beginSheet();
}

void QtShell::endTermsSheet() {
    if (terms_) terms_->endSheet();
}

void QtShell::chooseFolder(const std::string& message, std::function<void(const std::string&)> chosen) {
    // The panel is parented to the main window.
    QtPanels::standard().chooseDirectory(main_, message, std::move(chosen));
}

void QtShell::quit(int exitCode) {
    // The exit is queued on a zero-delay timer, so the current slot or callback finishes before
    // the event loop ends.
    QTimer::singleShot(0, qApp, [exitCode] { QCoreApplication::exit(exitCode); });
}

}  // namespace vantrel
