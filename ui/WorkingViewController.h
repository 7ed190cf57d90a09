#pragma once
// The project dashboard: the project's name, the status strip, the issue and to-do counters,
// the action buttons and five panes sharing one content area (issues or the activity log,
// to-dos, tools, recent projects, devices with a QR code of the preview address). It follows
// the hub's notices and the delegate's "devices" and "activities" for the whole run, keeps the
// host list of the preview server, refuses to publish while real issues are listed and drops
// devices that have been silent for more than 10 s (checked every 5 s). It keeps no project
// state: every list and setting is read through the ports when needed. Main thread only.
//
// Pane state is only what is visible: which button is on and which list, heading and
// empty-state box show.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "core/CompileResult.h"
#include "platform/NotificationCenter.h"
#include "platform/Timer.h"
#include "ui/Screen.h"

class QAbstractButton;
class QComboBox;
class QLabel;

namespace vantrel {

class ActionButtonCell;
class ActivitiesTableViewController;
class DashedBox;
class DevicesTableViewController;
class ErrorTableViewController;
class FolderHoverButtonCell;
class ImageView;
class MacHoverButtonCell;
class PencilHoverButtonCell;
class RecentTableViewController;
class StatusBar;
class TableView;
class TodoErrorButtonCell;
class TodoTableViewController;
class ToolsTableViewController;
class WorkingViewPorts;

class WorkingViewController : public ScreenView {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kDevicesEvery{5};
    static constexpr std::chrono::milliseconds kDeviceSilence{10000};
    static constexpr int kLeftColumn = 200;
    static constexpr int kQrModule = 2;      // pixels a module on screen
    static constexpr int kQrQuietZone = 4;   // modules of white around the symbol
    static constexpr int kHostBand = 50;      // the host choice's band under the panes
    static constexpr int kProgressWidth = 4;  // the publish progress bar at the publish button's right edge

    WorkingViewController(WorkingViewPorts& ports, Timers& stripTimers, QWidget* parent = nullptr);
    ~WorkingViewController() override;

    // Prepares the resting (issues) pane, the buttons and the host list; run at every showing.
    void wakeUp() override;

    // Actions.
    void directoryClick();
    void localClick();
    void onlineClick();
    void publishClick();
    void settingsClick();
    void newClick();
    void hostnameSelected();
    void errorsClick();
    void todosClick();
    void toolsClick();
    void devicesClick();
    void recentClick();
    void deselectButtons();
    void checkDevices();

    // The publish issue's and the server start's switches.
    void setPublishButtonEnabled(bool enabled);
    void updateLocalButtonDisabled(bool disabled);
    // The publish upload's progress box: its height is `fraction` (0 to 1) of its track, grown
    // from the track's bottom; 0 shows nothing.
    void setProgress(double fraction);

    // The QR address of the devices pane.
    std::string qrAddress() const;

    // Outlets, for the delegate's few uses and for checks.
    QLabel* projectName() const { return projectName_; }
    ImageView* avatarImage() const { return avatarImage_; }
    StatusBar* statusBar() const { return statusBar_; }
    TodoErrorButtonCell* todoButton() const { return todoButton_; }
    TodoErrorButtonCell* errorButton() const { return errorButton_; }
    TodoErrorButtonCell* todoButtonCell() const { return todoButton_; }
    TodoErrorButtonCell* errorButtonCell() const { return errorButton_; }
    QWidget* blueBox() const { return blueBox_; }
    QLabel* blueBoxText() const { return blueBoxText_; }
    DashedBox* dottedBox() const { return dottedBox_; }
    QLabel* dottedMessage() const { return dottedMessage_; }
    TableView* errorsTableView() const { return errorsTableView_; }
    TableView* todosTableView() const { return todosTableView_; }
    TableView* activitiesTableView() const { return activitiesTableView_; }
    TableView* toolsTableView() const { return toolsTableView_; }
    TableView* recentsTableView() const { return recentsTableView_; }
    TableView* devicesTableView() const { return devicesTableView_; }
    FolderHoverButtonCell* directoryButton() const { return directoryButton_; }
    ActionButtonCell* localButton() const { return localButton_; }
    ActionButtonCell* publishButton() const { return publishButton_; }
    ActionButtonCell* onlineButton() const { return onlineButton_; }
    PencilHoverButtonCell* settingsButton() const { return settingsButton_; }
    ActionButtonCell* recentButton() const { return recentButton_; }
    ActionButtonCell* toolsButton() const { return toolsButton_; }
    ActionButtonCell* devicesButton() const { return devicesButton_; }
    MacHoverButtonCell* openButton() const { return openButton_; }
    QComboBox* hostnamesDropdown() const { return hostnamesDropdown_; }
    QWidget* simpleMode() const { return simpleMode_; }
    ImageView* qrCode() const { return qrCode_; }
    QWidget* qrCodeBox() const { return qrCodeBox_; }
    QWidget* progressTrack() const { return progressTrack_; }
    QWidget* progress() const { return progress_; }

    ErrorTableViewController& errorsModel() const { return *errorsModel_; }
    TodoTableViewController& todosModel() const { return *todosModel_; }
    DevicesTableViewController& deviceModel() const { return *deviceModel_; }
    ActivitiesTableViewController& activitiesModel() const { return *activitiesModel_; }
    ToolsTableViewController& toolsModel() const { return *toolsModel_; }
    RecentTableViewController& recentModel() const { return *recentModel_; }

    // The six lists, for checks (issues, to-dos, activities, tools, recents, devices).
    std::vector<TableView*> tables() const;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void buildView();
    void subscribe();
    void place();
    // The issue-list handler, run on a later turn of the main queue; `errors` is null when the
    // handler is run without a notice (the delegate's current list is shown).
    void updateActualErrors(IssueList errors);
    // Shows the newest list that notices brought since the last turn. Every notice carries the
    // whole list (a shared snapshot, not a copy), so lists that a newer one overtook before the
    // window showed them are skipped: a burst of reports costs the window one reload, not one each.
    void showWaitingErrors();
    void showIssuesPane();
    void enterPane(QAbstractButton* button, TableView* list, const char* heading, bool strip);
    void showList(TableView* list, bool show, const QString& emptyMessage);
    void showDevicesListOrWaiting();
    void devicesChanged();
    void activitiesChanged();
    void removeRecent(const Notification& notice);
    void hideListsBut(TableView* keep);
    QString waitingText() const;
    void tableResized();
    void placeProgress();

    WorkingViewPorts& ports_;
    std::unique_ptr<ErrorTableViewController> errorsModel_;
    std::unique_ptr<TodoTableViewController> todosModel_;
    std::unique_ptr<DevicesTableViewController> deviceModel_;
    std::unique_ptr<ActivitiesTableViewController> activitiesModel_;
    std::unique_ptr<ToolsTableViewController> toolsModel_;
    std::unique_ptr<RecentTableViewController> recentModel_;

    QWidget* leftGreyView_ = nullptr;
    QLabel* projectName_ = nullptr;
    ImageView* avatarImage_ = nullptr;
    StatusBar* statusBar_ = nullptr;
    TodoErrorButtonCell* todoButton_ = nullptr;
    TodoErrorButtonCell* errorButton_ = nullptr;
    QWidget* blueBox_ = nullptr;
    QLabel* blueBoxText_ = nullptr;
    DashedBox* dottedBox_ = nullptr;
    QLabel* dottedMessage_ = nullptr;
    TableView* errorsTableView_ = nullptr;
    TableView* todosTableView_ = nullptr;
    TableView* activitiesTableView_ = nullptr;
    TableView* toolsTableView_ = nullptr;
    TableView* recentsTableView_ = nullptr;
    TableView* devicesTableView_ = nullptr;
    FolderHoverButtonCell* directoryButton_ = nullptr;
    ActionButtonCell* localButton_ = nullptr;
    ActionButtonCell* publishButton_ = nullptr;
    ActionButtonCell* onlineButton_ = nullptr;
    PencilHoverButtonCell* settingsButton_ = nullptr;
    ActionButtonCell* recentButton_ = nullptr;
    ActionButtonCell* toolsButton_ = nullptr;
    ActionButtonCell* devicesButton_ = nullptr;
    MacHoverButtonCell* openButton_ = nullptr;
    QWidget* simpleMode_ = nullptr;
    QComboBox* hostnamesDropdown_ = nullptr;
    QWidget* qrCodeBox_ = nullptr;
    ImageView* qrCode_ = nullptr;
    QWidget* progressTrack_ = nullptr;
    QWidget* progress_ = nullptr;
    double progressFraction_ = 0;

    std::vector<Observation> subscriptions_;
    IssueList waitingErrors_;  // the newest list not yet shown, null when none
    TimerHandle devicesTimer_;
    bool filling_ = false;  // the drop-down is being refilled: no host choice
};

}  // namespace vantrel
