/*
 * Builds and runs the main working screen. A dark left column holds the project's name, avatar,
 * hover and action buttons and a publish progress bar; the content area shows one of six table
 * lists or a dashed message box under a status bar or blue heading, with a QR box and a host
 * dropdown band. The six list models are made on the ports and bound to their views in buildView;
 * place lays everything out from the widget's size and runs again on resize and wake. subscribe
 * turns notices and key changes into updates, posting the work to the main queue behind a QPointer
 * check, while clicks either switch panes through enterPane and showList or go straight to the
 * ports.
 */
#include "ui/WorkingViewController.h"

#include <algorithm>
#include <any>
#include <cmath>
#include <utility>

#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QUrl>

#include "core/ProjectType.h"
#include "core/Log.h"
#include "platform/MainQueue.h"
#include "ui/ActionButtonCell.h"
#include "ui/Colours.h"
#include "ui/DecorativeViews.h"
#include "ui/HoverButtonCells.h"
#include "ui/ListControllers.h"
#include "ui/StatusBar.h"
#include "ui/TodoErrorButtonCell.h"
#include "ui/WorkingViewPorts.h"
#include "ui/qr/QREncoder.h"
#include "ui/support/AppImages.h"
#include "ui/support/Fonts.h"
#include "ui/support/ImageView.h"
#include "ui/support/Localized.h"
#include "ui/support/NameLabel.h"
#include "ui/support/TableView.h"

namespace vantrel {
namespace {

// The empty message of the issues pane in showIssuesPane, activitiesChanged and wakeUp; each use
// passes it through localized.
constexpr const char* kNoIssues = "There are no issues or activity logs to display";

// A plain-text label (never markup).
QLabel* plainLabel(QLabel* label, const char* name, const QFont& font, const QColor& colour) {
    label->setObjectName(name);
    // Plain text, so a project name or message holding markup characters is shown as typed; the
    // colour goes through the label's WindowText role.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
    return label;
}

QLabel* plainLabel(QWidget* parent, const char* name, const QFont& font, const QColor& colour) {
    return plainLabel(new QLabel(parent), name, font, colour);
}

// The dark left column.
class LeftColumn : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Filled on every paint, as are the three boxes below, rather than through autoFillBackground.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(60, 60, 60)); }
};

// The pane heading's box.
class BlueBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Colours::blueButton()); }
};

// The QR code's white box.
class WhiteBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::white); }
};

// The publish progress box.
class ProgressBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Colours::blueButton()); }
};

// The QR symbol drawn at whole pixels a module, nearest neighbour.
class QrView : public ImageView {
public:
    using ImageView::ImageView;

protected:
    void paintEvent(QPaintEvent*) override {
        if (image().isNull()) return;
        QPainter p(this);
        // Smooth scaling is off, so an enlarged symbol keeps hard module edges.
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        // Each image pixel becomes kQrModule screen pixels, centred; e.g. an image 45 wide at 4
        // pixels a module would fill a 180 px square.
        const int side = image().width() * WorkingViewController::kQrModule;
        p.drawImage(QRect((width() - side) / 2, (height() - side) / 2, side, side), image());
    }
};

ActionButtonCell* actionButton(QWidget* parent, const char* name, const char* title, const char* icon) {
    auto* b = new ActionButtonCell(localized(title), parent);
    b->setObjectName(name);
    // The hover image is the icon name plus "-over", e.g. "action-local-over" for "action-local".
    b->setImages(AppImages::named(icon), AppImages::named(std::string(icon) + "-over"));
    // Full column width and 40 high, the row height that place steps by.
    b->resize(WorkingViewController::kLeftColumn, 40);
    return b;
}

template <typename Cell>
Cell* hoverButton(QWidget* parent, const char* name, const char* image, const char* title) {
    auto* b = new Cell(parent);
    b->setObjectName(name);
    b->setImage(AppImages::named(image));
    // The button shows only an image, so the localized title is its accessible name.
    b->setAccessibleName(localized(title));
    b->resize(32, 32);
    return b;
}

}  // namespace

WorkingViewController::WorkingViewController(WorkingViewPorts& ports, Timers& stripTimers, QWidget* parent)
    : ScreenView(parent), ports_(ports) {
    setObjectName("WorkingViewController");
    // The models are made before buildView, which hands each one to its table view as the data
    // source.
    errorsModel_ = std::make_unique<ErrorTableViewController>(ports_);
    todosModel_ = std::make_unique<TodoTableViewController>(ports_);
    deviceModel_ = std::make_unique<DevicesTableViewController>(ports_);
    activitiesModel_ = std::make_unique<ActivitiesTableViewController>(ports_);
    toolsModel_ = std::make_unique<ToolsTableViewController>(ports_);
    recentModel_ = std::make_unique<RecentTableViewController>(ports_);
    statusBar_ = new StatusBar(stripTimers, this);
    statusBar_->setObjectName("statusBar");
    // The name is read from the config whenever the status bar asks, and is empty when none is
    // set.
    statusBar_->setProjectNameSource([this] { return ports_.config()->projectName.value_or(""); });
    buildView();
    // subscribe follows buildView because every observer writes to widgets that buildView creates.
    subscribe();
    // The timer's callback posts checkDevices to the main queue; the QPointer taken when posting
    // turns a call queued before the controller is destroyed into nothing.
    devicesTimer_ = ports_.timers().schedule(kDevicesEvery, true, [this] { MainQueue::post([this, alive = QPointer(this)] {
        if (alive) checkDevices();
    }); });
}

WorkingViewController::~WorkingViewController() {
    // The timer is cancelled and the subscription handles dropped before the member widgets go
    // away.
    devicesTimer_.cancel();
    subscriptions_.clear();
}

void WorkingViewController::buildView() {
    setAutoFillBackground(true);
    QPalette pal = palette();
    // With autoFillBackground on, the Window role paints the content area's background.
    pal.setColor(QPalette::Window, Colours::boilerplateBox());
    setPalette(pal);

    leftGreyView_ = new LeftColumn(this);
    leftGreyView_->setObjectName("leftGreyView");
    // A name of any length and script: elided at its end, in its own direction.
    projectName_ = plainLabel(new NameLabel(QString(), leftGreyView_), "projectName", helveticaBold(17), Qt::white);
    avatarImage_ = new ImageView(leftGreyView_);
    avatarImage_->setObjectName("avatarImage");
    errorButton_ = new TodoErrorButtonCell(localized("Issues"), leftGreyView_);
    errorButton_->setObjectName("errorButton");
    todoButton_ = new TodoErrorButtonCell(localized("To-dos"), leftGreyView_);
    todoButton_->setObjectName("todoButton");
    // Checkable, so the issue and to-do buttons stay on while their pane shows; deselectButtons
    // clears them.
    for (auto* b : {errorButton_, todoButton_}) b->setCheckable(true);
    localButton_ = actionButton(leftGreyView_, "localButton", "View in browser", "action-local");
    publishButton_ = actionButton(leftGreyView_, "publishButton", "Publish", "action-publish");
    onlineButton_ = actionButton(leftGreyView_, "onlineButton", "View online", "action-online");
    recentButton_ = actionButton(leftGreyView_, "recentButton", "Recent projects", "action-recent");
    toolsButton_ = actionButton(leftGreyView_, "toolsButton", "Tools", "action-tools");
    devicesButton_ = actionButton(leftGreyView_, "devicesButton", "Devices", "action-devices");
    // Of the action buttons only these three select a pane and so stay checked.
    for (auto* b : {recentButton_, toolsButton_, devicesButton_}) b->setCheckable(true);
    directoryButton_ = hoverButton<FolderHoverButtonCell>(leftGreyView_, "directoryButton", "folder", "Project folder");
    settingsButton_ = hoverButton<PencilHoverButtonCell>(leftGreyView_, "settingsButton", "pen", "Settings");
    openButton_ = hoverButton<MacHoverButtonCell>(leftGreyView_, "openButton", "mac", "Open project");
    progressTrack_ = new QWidget(leftGreyView_);
    progressTrack_->setObjectName("progressTrack");
    // The track lies over part of the publish button; it lets presses through so the button under
    // it still works.
    progressTrack_->setAttribute(Qt::WA_TransparentForMouseEvents);
    progress_ = new ProgressBox(progressTrack_);
    progress_->setObjectName("progress");
    // Hidden until placeProgress gives it a height above zero.
    progress_->hide();

    blueBox_ = new BlueBox(this);
    blueBox_->setObjectName("blueBox");
    blueBoxText_ = plainLabel(blueBox_, "blueBoxText", helveticaBold(15), Qt::white);
    dottedBox_ = new DashedBox(this);
    dottedBox_->setObjectName("dottedBox");
    dottedMessage_ = plainLabel(dottedBox_, "dottedMessage", helvetica(15), Colours::dashedLineText());
    dottedMessage_->setAlignment(Qt::AlignCenter);
    dottedMessage_->setWordWrap(true);

    struct List {
        // A reference to the member pointer, so assigning l.view below sets the controller's
        // member itself.
        TableView*& view;
        TableDataSource* source;
        const char* name;
    };
    for (const List& l : {List{errorsTableView_, errorsModel_.get(), "errorsTableView"},
                          List{todosTableView_, todosModel_.get(), "todosTableView"},
                          List{activitiesTableView_, activitiesModel_.get(), "activitiesTableView"},
                          List{toolsTableView_, toolsModel_.get(), "toolsTableView"},
                          List{recentsTableView_, recentModel_.get(), "recentsTableView"},
                          List{devicesTableView_, deviceModel_.get(), "devicesTableView"}}) {
        l.view = new TableView(this);
        l.view->setObjectName(l.name);
        l.view->setDataSource(l.source);
        // Every list starts hidden; the pane handlers show one at a time.
        l.view->hide();
        connect(l.view, &TableView::boundsChanged, this, [this] { tableResized(); });
    }

    qrCodeBox_ = new WhiteBox(this);
    qrCodeBox_->setObjectName("qrCodeBox");
    // The box is square and fixed in size; QrView centres whatever symbol it gets inside it.
    const int box = (37 + 2 * kQrQuietZone) * kQrModule;
    qrCodeBox_->resize(box, box);
    qrCode_ = new QrView(qrCodeBox_);
    qrCode_->setObjectName("qrCode");
    qrCode_->setGeometry(0, 0, box, box);
    // Shown only by devicesClick; deselectButtons hides it again.
    qrCodeBox_->hide();

    simpleMode_ = new QWidget(this);
    simpleMode_->setObjectName("simpleMode");
    hostnamesDropdown_ = new QComboBox(simpleMode_);
    hostnamesDropdown_->setObjectName("hostnamesDropdown");
    // Not editable, so only the hosts that wakeUp lists can be picked.
    hostnamesDropdown_->setEditable(false);
    // activated fires on a user's choice, not on the clear and setCurrentText in wakeUp;
    // hostnameSelected also checks filling_.
    connect(hostnamesDropdown_, &QComboBox::activated, this, [this] { hostnameSelected(); });

    const std::pair<QWidget*, const char*> tips[] = {
        {todoButton_, "View your project to-dos"},
        {errorButton_, "View any found issues in your project"},
        {directoryButton_, "Open the project directory in finder"},
        {localButton_, "View your project in the browser"},
        {onlineButton_, "View your published project online"},
        {publishButton_, "Publish your project to the Vantrel servers"},
        {devicesButton_, "Connected devices"},
        {toolsButton_, "Additional tools to aid your development"},
        {settingsButton_, "Open the Vantrel settings in your default editor"},
        {recentButton_, "Open a recent project"},
        {openButton_, "Open an existing or create a new project"},
    };
    for (const auto& [w, tip] : tips) w->setToolTip(localized(tip));

    connect(directoryButton_, &QAbstractButton::clicked, this, [this] { directoryClick(); });
    connect(localButton_, &QAbstractButton::clicked, this, [this] { localClick(); });
    connect(onlineButton_, &QAbstractButton::clicked, this, [this] { onlineClick(); });
    connect(publishButton_, &QAbstractButton::clicked, this, [this] { publishClick(); });
    connect(settingsButton_, &QAbstractButton::clicked, this, [this] { settingsClick(); });
    connect(openButton_, &QAbstractButton::clicked, this, [this] { newClick(); });
    connect(errorButton_, &QAbstractButton::clicked, this, [this] { errorsClick(); });
    connect(todoButton_, &QAbstractButton::clicked, this, [this] { todosClick(); });
    connect(toolsButton_, &QAbstractButton::clicked, this, [this] { toolsClick(); });
    connect(devicesButton_, &QAbstractButton::clicked, this, [this] { devicesClick(); });
    connect(recentButton_, &QAbstractButton::clicked, this, [this] { recentClick(); });
    // place runs once here so every child has its geometry before the first resize event.
    resize(900, 600);
    place();
}

void WorkingViewController::place() {
    const int w = width(), h = height();
    leftGreyView_->setGeometry(0, 0, kLeftColumn, h);
    projectName_->setGeometry(20, 16, kLeftColumn - 70, 24);
    avatarImage_->setGeometry(kLeftColumn - 44, 12, 32, 32);
    directoryButton_->move(20, 48);
    settingsButton_->move(60, 48);
    openButton_->move(100, 48);
    errorButton_->setGeometry(0, 92, kLeftColumn, 40);
    todoButton_->setGeometry(0, 132, kLeftColumn, 40);
    // The six action buttons follow each other from 190: 190, 230, 270, 310, 350 and 390.
    int y = 190;
    for (auto* b : {localButton_, publishButton_, onlineButton_, recentButton_, toolsButton_, devicesButton_}) {
        b->setGeometry(0, y, kLeftColumn, 40);
        y += 40;
    }
    // The track covers the right kProgressWidth pixels of the publish button's row and is raised
    // above it; it comes after the buttons because it reads the publish button's position.
    progressTrack_->setGeometry(kLeftColumn - kProgressWidth, publishButton_->y(), kProgressWidth,
                                publishButton_->height());
    progressTrack_->raise();
    placeProgress();
    // The content area starts at the column's edge; its width never goes below 0 in a window
    // narrower than the column.
    const int x = kLeftColumn, cw = std::max(0, w - kLeftColumn);
    statusBar_->setGeometry(x, 0, cw, StatusBar::kHeight);
    // The status bar and the blue heading share one strip; the pane handlers choose which of them
    // shows.
    blueBox_->setGeometry(x, 0, cw, StatusBar::kHeight);
    // 21 pixels in on each side, so 42 less than the content width.
    blueBoxText_->setGeometry(21, 0, std::max(0, cw - 42), StatusBar::kHeight);
    const int top = StatusBar::kHeight;
    // The host choice has a band of its own under the panes while it shows: no row lies under it.
    const int band = simpleMode_->isHidden() ? 0 : kHostBand;
    // The lists fill the height under the strip, less kHostBand while the host band shows; e.g. at
    // h 600 with the band hidden they get 600 − StatusBar::kHeight.
    const int listHeight = std::max(0, h - top - band);
    for (auto* t : tables()) t->setGeometry(x, top, cw, listHeight);
    // The dashed box sits 30 in from each side of the list area, and its message 20 in from the
    // box's sides.
    dottedBox_->setGeometry(x + 30, top + 30, std::max(0, cw - 60), std::max(0, listHeight - 60));
    dottedMessage_->setGeometry(20, 0, std::max(0, dottedBox_->width() - 40), dottedBox_->height());
    // The QR box sits at the bottom right of the devices pane, above the host band.
    qrCodeBox_->move(x + cw - qrCodeBox_->width() - 30, top + listHeight - qrCodeBox_->height() - 30);
    // Centred vertically in the band: y = h − band + (kHostBand − 30) / 2. While hidden the band
    // is 0 and the widget lies below the window, but it is not shown then.
    simpleMode_->setGeometry(x + 30, h - band + (kHostBand - 30) / 2, 220, 30);
    hostnamesDropdown_->setGeometry(0, 0, 220, 30);
    // Raised after the lists are placed so the QR box and the host choice draw above whichever
    // list shows.
    qrCodeBox_->raise();
    simpleMode_->raise();
}

void WorkingViewController::resizeEvent(QResizeEvent*) { place(); }

// All six lists, used by place for layout and by hideListsBut.
std::vector<TableView*> WorkingViewController::tables() const {
    return {errorsTableView_, todosTableView_, activitiesTableView_, toolsTableView_, recentsTableView_,
            devicesTableView_};
}

void WorkingViewController::tableResized() {
    // Row heights depend on the width: each list measures its rows at the width they are shown
    // at, as they come into view, itself; nothing is animated.
}

// ---- Notices and observations ----------------------------------------------------------------

void WorkingViewController::subscribe() {
    auto& centre = ports_.notifications();
    // Each observer's handle is kept in subscriptions_, which the destructor clears.
    auto add = [&](const char* name, std::function<void(const Notification&)> fn) {
        subscriptions_.push_back(centre.addObserver(name, std::move(fn)));
    };
    add("projectname", [this](const Notification& n) {
        // A notice without the key sets an empty name.
        projectName_->setText(RowText::fromUtf8(json::stringAt(n.userInfo, "projectname").value_or("")));
    });
    add("avatar", [this](const Notification& n) {
        // Only a notice with an avatar path changes the image; a path that fails to load gives a
        // null QImage.
        if (auto path = json::stringAt(n.userInfo, "avatar")) avatarImage_->setImage(QImage(QString::fromStdString(*path)));
    });
    add("statusbar", [this](const Notification& n) {
        // A missing status or percentage is passed as an empty string.
        statusBar_->updateStatus(json::stringAt(n.userInfo, "status").value_or(""), false,
                                 json::stringAt(n.userInfo, "percentage").value_or(""));
    });
    add("todos", [this](const Notification& n) {
        // The count is passed as the text given, e.g. "12", and the button shrinks its font to fit
        // it.
        if (auto v = json::stringAt(n.userInfo, "todos")) todoButton_->updateNumber(RowText::fromUtf8(*v));
    });
    add("errors", [this](const Notification& n) {
        if (auto v = json::stringAt(n.userInfo, "errors")) errorButton_->updateNumber(RowText::fromUtf8(*v));
    });
    // The lists come as the hub's snapshots in the notices' payload; a notice without one (or with
    // a value of another kind) changes nothing.
    add("actualtodos", [this](const Notification& n) {
        const auto* list = std::any_cast<ToDoList>(&n.payload);
        // A held value that tests false is ignored like a missing one.
        if (!list || !*list) return;
        todosModel_->setTodos(*list);
        todosTableView_->reloadData();
    });
    add("actualerrors", [this](const Notification& n) {
        const auto* list = std::any_cast<IssueList>(&n.payload);
        if (!list || !*list) return;
        // Notices are coalesced: while a post is pending a new list only replaces waitingErrors_,
        // so three notices before the main queue runs give one update with the third list.
        const bool posted = waitingErrors_ != nullptr;
        waitingErrors_ = *list;
        if (posted) return;
        MainQueue::post([this, alive = QPointer(this)] {
            if (alive) showWaitingErrors();
        });
    });
    add("removeRecent", [this](const Notification& n) { removeRecent(n); });
    // Key changes are handled on the main queue, each guarded by the same QPointer check as the
    // timer.
    subscriptions_.push_back(ports_.observeKey("devices", [this] {
        MainQueue::post([this, alive = QPointer(this)] {
            if (alive) devicesChanged();
        });
    }));
    subscriptions_.push_back(ports_.observeKey("activities", [this] {
        MainQueue::post([this, alive = QPointer(this)] {
            if (alive) activitiesChanged();
        });
    }));
}

void WorkingViewController::devicesChanged() {
    // The pane's content is switched only while the devices pane is on; the list is reloaded
    // either way.
    if (devicesButton_->isOn()) showDevicesListOrWaiting();
    devicesTableView_->reloadData();
}

void WorkingViewController::activitiesChanged() {
    activitiesTableView_->reloadData();
    // The activity log stands in for issues only while the issues pane is on and there are no
    // issues; otherwise the reload is enough.
    if (errorButton_->isOn() && errorsModel_->errors().empty()) {
        auto list = ports_.activities();
        showList(activitiesTableView_, list && !list->empty(), localized(kNoIssues));
    }
}

// ---- Panes -------------------------------------------------------------------------------------

void WorkingViewController::hideListsBut(TableView* keep) {
    for (auto* t : tables())
        if (t != keep) t->hide();
}

// show puts the list above the others and hides the message box; otherwise the list hides and the
// dashed box shows emptyMessage.
void WorkingViewController::showList(TableView* list, bool show, const QString& emptyMessage) {
    if (show) {
        dottedBox_->hide();
        list->show();
        list->raise();
    } else {
        list->hide();
        dottedMessage_->setText(emptyMessage);
        dottedBox_->show();
    }
    // Raising a list would cover the QR box and the host band, so both are raised again.
    qrCodeBox_->raise();
    simpleMode_->raise();
}

void WorkingViewController::enterPane(QAbstractButton* button, TableView* list, const char* heading, bool strip) {
    // deselectButtons runs first so only the pane's own button ends up checked; the kept list is
    // not shown here, the caller does that through showList.
    deselectButtons();
    button->setChecked(true);
    hideListsBut(list);
    if (heading) {
        blueBoxText_->setText(localized(heading));
        blueBox_->show();
    } else {
        blueBox_->hide();
    }
    statusBar_->setVisible(strip);
}

void WorkingViewController::showIssuesPane() {
    deselectButtons();
    blueBox_->hide();
    statusBar_->show();
    errorButton_->setChecked(true);
    // The errors list when there are any issues, otherwise the activity log; the dashed message
    // only when both are empty.
    const bool issues = !errorsModel_->errors().empty();
    auto activities = ports_.activities();
    const bool log = activities && !activities->empty();
    TableView* shown = issues ? errorsTableView_ : activitiesTableView_;
    hideListsBut(shown);
    showList(shown, issues || log, localized(kNoIssues));
}

void WorkingViewController::deselectButtons() {
    // Leaving any pane hides the QR box; devicesClick shows it again after calling this through
    // enterPane.
    qrCodeBox_->hide();
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{todoButton_, errorButton_, recentButton_,
                                                                      toolsButton_, devicesButton_})
        b->setChecked(false);
}

void WorkingViewController::errorsClick() { showIssuesPane(); }

void WorkingViewController::todosClick() {
    enterPane(todoButton_, todosTableView_, "To-do or not to-do, that is the question...", false);
    // An empty to-do list shows the message instead of an empty table.
    showList(todosTableView_, !todosModel_->todos().empty(), localized("You have no to-dos that require your attention."));
}

void WorkingViewController::toolsClick() {
    enterPane(toolsButton_, toolsTableView_, "Available tools...", false);
    // Loaded before the list is shown and reloaded, so the rows reflect the current tools; the
    // list always shows, so the message is empty.
    toolsModel_->loadTools();
    // Shown first: the rows are measured at the width they are shown at.
    showList(toolsTableView_, true, {});
    toolsTableView_->reloadData();
}

void WorkingViewController::recentClick() {
    enterPane(recentButton_, recentsTableView_, "Switch to a recent project...", false);
    // The same order as the tools pane: load, show, then reload.
    recentModel_->loadRecentProjects();
    showList(recentsTableView_, true, {});
    recentsTableView_->reloadData();
}

QString WorkingViewController::waitingText() const {
    // Not looked up: the address goes into the text as it is.
    return QString("Waiting for devices to connect @ %1").arg(RowText::fromUtf8(ports_.projectUrl()));
}

void WorkingViewController::showDevicesListOrWaiting() {
    auto devices = ports_.devices();
    showList(devicesTableView_, devices && !devices->empty(), waitingText());
}

std::string WorkingViewController::qrAddress() const {
    const auto config = ports_.config();
    const std::string url = ports_.projectUrl();
    const std::string partner = config->simpleModePartnerServer.value_or("");
    // Outside simple mode, or with no partner server, the QR code holds the project URL itself.
    if (!isSimple(*config) || partner.empty()) return url;
    std::string address = partner;
    // The scheme is added so QUrl reads the partner's host as a host; only its path is used below.
    if (address.rfind("http://", 0) != 0 && address.rfind("https://", 0) != 0) address = "http://" + address;
    std::string path = QUrl(QString::fromStdString(address)).path(QUrl::FullyEncoded).toStdString();
    std::string base = url;
    while (!base.empty() && base.back() == '/') base.pop_back();
    while (!path.empty() && path.front() == '/') path.erase(path.begin());
    std::string joined = base + "/" + path;
    // The result always ends in a slash.
    if (joined.empty() || joined.back() != '/') joined += '/';
    return joined;
}

void WorkingViewController::devicesClick() {
    enterPane(devicesButton_, devicesTableView_, "Debug all the devices...", false);
    // The address is encoded as UTF-16 text.
    qrCode_->setImage(QREncoder::encode(QString::fromStdString(qrAddress()).toStdU16String()));
    devicesTableView_->reloadData();
    showDevicesListOrWaiting();
    // The QR box shows again after enterPane's deselectButtons hid it.
    qrCodeBox_->show();
    qrCodeBox_->raise();
}

// ---- The issue-list handler and the publish gate -----------------------------------------------

void WorkingViewController::updateActualErrors(IssueList errors) {
    const auto config = ports_.config();
    // In simple mode publishing and the online view are off, and the local view is on only while a
    // server is running.
    if (isSimple(*config)) {
        publishButton_->updateDisabled(true);
        onlineButton_->updateDisabled(true);
        publishButton_->setEnabled(false);
        onlineButton_->setEnabled(false);
        toolsButton_->setEnabled(true);
        const bool local = ports_.isNodeRunning() || ports_.mainServerRunning();
        localButton_->setEnabled(local);
        localButton_->updateDisabled(!local);
    } else {
        publishButton_->updateDisabled(false);
        publishButton_->setEnabled(true);
        // Outside simple mode the online view needs a published id.
        const bool online = !config->publishedId.value_or("").empty();
        onlineButton_->setEnabled(online);
        onlineButton_->setCellDisabled(!online);
    }
    // The hub publishes its last snapshot again after a report that changed no issue: the rows
    // shown are that list already, and are not measured again.
    const bool changed = !errors || errors != errorsModel_->shared();
    // A null list always counts as changed and is replaced by a snapshot of the ports' compile
    // errors; otherwise the list counts as changed when it compares unequal to what the model
    // shares.
    if (changed)
        errorsModel_->setErrors(errors ? std::move(errors)
                                       : std::make_shared<const std::vector<CompileResult>>(ports_.compileErrors()));
    // The pane first: a list reloaded while it shows is measured at the width it is shown at.
    showIssuesPane();
    if (changed) errorsTableView_->reloadData();
}

void WorkingViewController::showWaitingErrors() {
    if (!waitingErrors_) return;
    // exchange clears waitingErrors_ before the update, so a notice arriving during it posts a new
    // call.
    updateActualErrors(std::exchange(waitingErrors_, nullptr));
}

void WorkingViewController::publishClick() {
    publishButton_->setChecked(false);
    bool onlyPublish = true;
    // onlyPublish stays true when every compile error is a "Publish" entry, and when there are
    // none, so the warning this method posts never blocks the next attempt by itself.
    for (const auto& r : ports_.compileErrors())
        if (r.filePath != "Publish") onlyPublish = false;
    if (onlyPublish) {
        statusBar_->show();
        blueBox_->hide();
        ports_.uploadClick();
        return;
    }
    // Otherwise a warning under the "Publish" path, with status "500", goes through the ports'
    // status bar update instead of an upload.
    CompileResult warning;
    warning.filePath = "Publish";
    warning.exception = localized("Please fix the issues, before you attempt to publish.").toStdString();
    warning.type = kResultWarning;
    warning.created = ports_.timers().now();
    StatusReport report;
    report.status = "500";
    report.compileErrors = {warning};
    report.processedPaths = {"Publish"};
    ports_.updateStatusBar(std::move(report));
}

void WorkingViewController::setPublishButtonEnabled(bool enabled) {
    publishButton_->setEnabled(enabled);
    publishButton_->updateDisabled(!enabled);
}

void WorkingViewController::setProgress(double fraction) {
    // Example: 0.25 on a track 40 high gives a bar 10 high at the track's bottom.
    progressFraction_ = std::clamp(fraction, 0.0, 1.0);
    placeProgress();
}

void WorkingViewController::placeProgress() {
    const int track = progressTrack_->height();
    // Rounded to whole pixels; 0.01 of 40 is 0.4, which rounds to 0 and hides the bar.
    const int height = static_cast<int>(std::lround(progressFraction_ * track));
    progress_->setGeometry(0, track - height, progressTrack_->width(), height);
    progress_->setVisible(height > 0);
}

void WorkingViewController::updateLocalButtonDisabled(bool disabled) {
    localButton_->setEnabled(!disabled);
    localButton_->updateDisabled(disabled);
}

// ---- Buttons that go to the delegate -----------------------------------------------------------

void WorkingViewController::directoryClick() {
    directoryButton_->setChecked(false);
    ports_.folderClick();
}

void WorkingViewController::localClick() {
    localButton_->setChecked(false);
    ports_.macClick();
}

void WorkingViewController::onlineClick() {
    onlineButton_->setChecked(false);
    ports_.worldClick();
}

void WorkingViewController::settingsClick() {
    settingsButton_->setChecked(false);
    ports_.settingsClick();
}

void WorkingViewController::newClick() {
    openButton_->setChecked(false);
    ports_.newProject();
}

void WorkingViewController::hostnameSelected() {
    // Ignores changes made while wakeUp fills the dropdown.
    if (filling_) return;
    const std::string host = hostnamesDropdown_->currentText().toStdString();
    // The choice is stored and made the server's hostname, then the HTTP servers are started with
    // it.
    ports_.setSelectedHostname(host);
    ports_.setServerHostname(host);
    ports_.startUpHttpServers();
}

// ---- Waking ------------------------------------------------------------------------------------

void WorkingViewController::wakeUp() {
    // Recents stay disabled until the recent list has been loaded below.
    recentButton_->setEnabled(false);
    statusBar_->show();
    blueBox_->hide();
    // These four lists hide; the errors and to-do lists keep their state, and the message box
    // shows the no-issues text.
    for (auto* t : {recentsTableView_, toolsTableView_, devicesTableView_, activitiesTableView_}) t->hide();
    dottedMessage_->setText(localized(kNoIssues));
    dottedBox_->show();

    const auto config = ports_.config();
    const bool online = !config->publishedId.value_or("").empty();
    onlineButton_->setEnabled(online);
    onlineButton_->setCellDisabled(!online);
    devicesButton_->setCellDisabled(false);

    recentModel_->loadRecentProjects();
    const bool recents = !recentModel_->recents().empty();
    recentButton_->setEnabled(recents);
    recentButton_->setCellDisabled(!recents);

    std::vector<std::string> hosts;
    for (const auto& address : ports_.ipv4Addresses()) {
        if (address.rfind("127", 0) == 0) continue;
        if (std::count(address.begin(), address.end(), '.') != 3) continue;
        if (std::find(hosts.begin(), hosts.end(), address) != hosts.end()) continue;
        hosts.push_back(address);
    }
    // "localhost" is always a choice, and the configured server hostname is added when it is
    // missing.
    if (std::find(hosts.begin(), hosts.end(), "localhost") == hosts.end()) hosts.push_back("localhost");
    if (config->actualServerHostname && std::find(hosts.begin(), hosts.end(), *config->actualServerHostname) == hosts.end())
        hosts.push_back(*config->actualServerHostname);
    ports_.setIpAddresses(hosts);

    filling_ = true;
    hostnamesDropdown_->clear();
    for (const auto& h : hosts) hostnamesDropdown_->addItem(QString::fromStdString(h));
    // hosts is never empty here, since localhost was added, so front() has an element; the
    // configured hostname wins when set.
    if (ports_.selectedHostname().empty())
        ports_.setSelectedHostname(config->actualServerHostname ? *config->actualServerHostname : hosts.front());
    hostnamesDropdown_->setCurrentText(QString::fromStdString(ports_.selectedHostname()));
    filling_ = false;
    // The host band shows only with two or more choices; place runs again so the lists leave room
    // for it.
    simpleMode_->setVisible(hosts.size() >= 2);
    place();
    update();
}

// ---- Devices and recents -----------------------------------------------------------------------

void WorkingViewController::checkDevices() {
    const auto devices = ports_.devices();
    if (!devices) return;
    const auto now = ports_.timers().now();
    std::vector<std::string> silent;
    for (const auto& [id, d] : *devices)
        if (!d.ua().empty() && now - d.added() > kDeviceSilence) silent.push_back(id);
    // With nothing stale there is no update and no reload.
    if (silent.empty()) return;
    ports_.updateDevices(
        [&](DeviceTable& table) {
            for (const auto& id : silent) table.erase(id);
        },
        false);
    devicesTableView_->reloadData();
    auto left = ports_.devices();
    // With the devices pane on and no device left, the waiting text replaces the list.
    if (devicesButton_->isOn() && (!left || left->empty())) showList(devicesTableView_, false, waitingText());
}

void WorkingViewController::removeRecent(const Notification& notice) {
    const auto text = json::stringAt(notice.userInfo, "removeRecent");
    if (!text) return;
    // Only a strictly parsed file URL names a folder to remove.
    const QUrl url(QString::fromStdString(*text), QUrl::StrictMode);
    if (!url.isValid() || !url.isLocalFile()) return;
    // Trailing slashes are cut, so "/a/b/" becomes "/a/b"; a lone "/" stays.
    std::string folder = url.toLocalFile().toStdString();
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // The new-project screen answers the same notice and may have removed the entry already:
    // the list is shown as the store now holds it either way.
    const auto before = ports_.recentDocuments();
    if (std::find(before.begin(), before.end(), folder) != before.end()) ports_.removeRecentDocument(folder);
    recentModel_->loadRecentProjects();
    recentsTableView_->reloadData();
    // With no recent project left the screen wakes afresh and the issues pane reloads from the
    // ports' compile errors.
    if (recentModel_->recents().empty()) {
        wakeUp();
        updateActualErrors(nullptr);
    }
}

}  // namespace vantrel
