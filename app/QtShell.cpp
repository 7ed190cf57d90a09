#include "app/QtShell.h"

#include <QApplication>
#include <QEvent>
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
#include "ui/StatusBar.h"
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
    content_ = new QStackedWidget(central);
    strip_ = new StatusBar(timers_, central);
    strip_->setFixedHeight(StatusBar::kHeight);
    strip_->setProjectNameSource([this] { return resources_.projectName ? resources_.projectName() : std::string(); });
    layout->addWidget(title_);
    layout->addWidget(content_, 1);
    layout->addWidget(strip_);
    main_->setCentralWidget(central);
    // The grip lies over the strip's bottom edge, centred, and follows the window's width.
    grip_ = new ResizeDrag(*this, strip_);
    grip_->resize(grip_->sizeHint());
    strip_->installEventFilter(this);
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
    QAction* quitAction = file->addAction("Quit Vantrel");
    quitAction->setShortcut(QKeySequence::Quit);
    connect(quitAction, &QAction::triggered, this, [this] {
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

    account_ = new QWidget();
    account_->setObjectName("whiteLoginWindow");
    account_->setWindowTitle("Vantrel");
    account_->resize(420, 520);
    auto* accountLayout = new QVBoxLayout(account_);
    accountLayout->setContentsMargins(0, 0, 0, 0);
    accountContent_ = new QStackedWidget(account_);
    accountLayout->addWidget(accountContent_);

    tray_ = new StatusItem(resources_.imagePath ? resources_.imagePath
                                                : std::function<std::string(const std::string&)>(
                                                      [](const std::string&) { return std::string(); }),
                           this);
    tray_->onActivate = [this] {
        if (actions_.restore) actions_.restore();
    };
}

QtShell::~QtShell() {
    delete account_;
    delete main_;
}

ScreenView* QtShell::make(Screen screen) {
    switch (screen) {
        case Screen::Working: {
            WorkingViewPorts* ports = resources_.workingPorts ? resources_.workingPorts() : nullptr;
            if (!ports) {
                logLine("the dashboard has no delegate to follow");
                return nullptr;
            }
            return new WorkingViewController(*ports, timers_);
        }
        case Screen::NewProject:
        case Screen::SimpleDialog: {
            NewProjectPorts* ports = resources_.newProjectPorts ? resources_.newProjectPorts() : nullptr;
            if (!ports) {
                logLine("the new-project screen and the setup dialog have no delegate to follow");
                return nullptr;
            }
            if (screen == Screen::NewProject) return new NewProjectViewController(*ports);
            return new SimpleDialogViewController(*ports);
        }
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
    return nullptr;
}

ScreenView* QtShell::screen(Screen s) const {
    auto it = screens_.find(s);
    return it == screens_.end() ? nullptr : it->second.data();
}

ScreenView* QtShell::currentScreen() const { return qobject_cast<ScreenView*>(content_->currentWidget()); }

WorkingViewController* QtShell::dashboard() const { return qobject_cast<WorkingViewController*>(screen(Screen::Working)); }

NewProjectViewController* QtShell::newProjectScreen() const {
    return qobject_cast<NewProjectViewController*>(screen(Screen::NewProject));
}

// The dashboard has a strip of its own: the window's strip hides while it shows (both stay fed).
void QtShell::screenShown() { strip_->setVisible(!qobject_cast<WorkingViewController*>(content_->currentWidget())); }

void QtShell::showScreen(Screen s) {
    auto& slot = screens_[s];
    if (s == Screen::SimpleDialog && slot) {
        content_->removeWidget(slot);
        slot->deleteLater();
        slot = nullptr;
    }
    if (!slot) {
        slot = make(s);
        if (!slot) return;
        content_->addWidget(slot);
    }
    content_->setCurrentWidget(slot);
    screenShown();
    slot->wakeUp();
    if (!main_->isVisible()) main_->show();
}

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
    QWidget* w = account_->isVisible() && !main_->isVisible() ? account_ : main_;
    w->raise();
    w->activateWindow();
}

void QtShell::setProjectTitle(const std::string& title) {
    title_->setTitle(QString::fromStdString(title));
    main_->setWindowTitle(QString::fromStdString(title.empty() ? "Vantrel" : title + " - Vantrel"));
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

void QtShell::setRecentProjects(const std::vector<std::string>& folders) {
    openRecentMenu_->clear();
    for (const auto& folder : folders) {
        QAction* a = openRecentMenu_->addAction(QString::fromStdString(folder));
        connect(a, &QAction::triggered, this, [this, folder] {
            if (actions_.openRecent) actions_.openRecent(folder);
        });
    }
}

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
        // Beside a main window on show, not over it: what it shows stays in view.
        if (main_->isVisible()) {
            const QRect frame = main_->frameGeometry();
            account_->move(frame.x() + frame.width() + kAccountWindowGap, frame.y());
        }
        account_->show();
    }
    account_->raise();
    account_->activateWindow();
    slot->wakeUp();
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
    if (watched == strip_ && event->type() == QEvent::Resize) placeGrip();
    return QObject::eventFilter(watched, event);
}

void QtShell::placeGrip() {
    grip_->move((strip_->width() - grip_->width()) / 2, strip_->height() - grip_->height());
}

void QtShell::setTodoCount(const std::string& count) { todoCount_ = count; }

void QtShell::setStatusItemImage(const std::string& imageName) { tray_->setImage(imageName); }

void QtShell::showTermsSheet(std::function<void()> agree, std::function<void()> exit, std::function<void()> ended,
                             std::function<void()> viewTerms) {
    if (!account_->isVisible()) account_->show();
    if (!terms_) terms_ = new TermsWindowController(resources_.termsPath, account_);
    terms_->onAgree = std::move(agree);
    terms_->onExit = std::move(exit);
    terms_->onViewTerms = std::move(viewTerms);
    terms_->onEnded = [this, ended = std::move(ended)] {
        // The account window was only the sheet's parent: it goes when nothing else is in it.
        if (!accountContent_->currentWidget()) account_->hide();
        if (ended) ended();
    };
    terms_->beginSheet();
}

void QtShell::endTermsSheet() {
    if (terms_) terms_->endSheet();
}

void QtShell::chooseFolder(const std::string& message, std::function<void(const std::string&)> chosen) {
    QtPanels::standard().chooseDirectory(main_, message, std::move(chosen));
}

void QtShell::quit(int exitCode) {
    QTimer::singleShot(0, qApp, [exitCode] { QCoreApplication::exit(exitCode); });
}

}  // namespace vantrel
