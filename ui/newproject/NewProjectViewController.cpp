/*
 * Runs the new-project screen. A left column holds checkable side buttons and a folder drop area.
 * A right column shows one of three tables (boilerplate gallery, recent projects, published
 * projects) under a heading; a yellow progress band and a dashed warning box take turns over them.
 * The side buttons and notifications sent by the rows drive the screen. Gallery and published
 * pages are fetched through the ports, each request numbered so that only the newest reply is
 * applied, and scrolling near the bottom of either list asks for the next page. The gallery's data
 * source is this controller; the other two tables use owned table controllers. Replies and sheet
 * answers hold a QPointer, so a destroyed screen ignores them.
 */
#include "ui/newproject/NewProjectViewController.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <QBuffer>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QUrl>

#include "core/Json.h"
#include "core/Log.h"
#include "platform/MainQueue.h"
#include "platform/Sheets.h"
#include "platform/Panels.h"
#include "platform/http/Client.h"
#include "ui/ActionButtonCell.h"
#include "ui/BoilerplateTableCellView.h"
#include "ui/Colours.h"
#include "ui/DecorativeViews.h"
#include "ui/ListControllers.h"
#include "ui/WorkingViewPorts.h"
#include "ui/newproject/NewProjectPorts.h"
#include "ui/newproject/ProjectsTableViewController.h"
#include "ui/support/AppImages.h"
#include "ui/support/Fonts.h"
#include "ui/support/ImageView.h"
#include "ui/support/Localized.h"
#include "ui/support/Spinner.h"
#include "ui/support/TextMeasure.h"

namespace vantrel {
namespace fs = std::filesystem;
namespace {

// Shown in the dashed box whenever a listing or delete request fails, and when a gallery reply is
// not a list.
constexpr const char* kNoInternet = "Sorry, I couldn't communicate with the Vantrel server, please try again later.";
// Also the text the yellow band returns to when a download ends, so the band reads right at the
// next gallery fetch.
constexpr const char* kFetchingBoilerplates = "Fetching boilerplates, please wait...";

// A plain colour panel, used for the left column, the yellow band and the blue strip.
class Fill : public QWidget {
public:
    Fill(QColor colour, QWidget* parent) : QWidget(parent), colour_(colour) {}

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), colour_); }

private:
    QColor colour_;
};

// Converts UTF-8 for every label and every measured text on this screen.
QString q(const std::string& s) { return RowText::fromUtf8(s); }

// Every occurrence is erased, not only a leading one: "boilerplates/boilerplates/x" becomes "x".
std::string withoutBoilerplatesPrefix(std::string id) {
    const std::string prefix = "boilerplates/";
    for (auto at = id.find(prefix); at != std::string::npos; at = id.find(prefix, at)) id.erase(at, prefix.size());
    return id;
}

// Any key for which stringAt gives nothing becomes the empty string.
std::string textOf(const ordered_json& object, const char* key) { return json::stringAt(object, key).value_or(""); }

// "Id" as text: a text as it is, a whole number in decimal.
std::string idText(const ordered_json& object) {
    // Floats, booleans, null, objects and a missing key all give the empty string. Example: 42
    // gives "42"; "abc" stays "abc".
    auto it = object.find("Id");
    if (it == object.end()) return {};
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number_integer()) return std::to_string(it->get<long long>());
    if (it->is_number_unsigned()) return std::to_string(it->get<unsigned long long>());
    return {};
}

// Checkable, so the selected category stays marked. The rollover image takes the icon name plus
// "-over", for example "action-recent-over".
ActionButtonCell* sideButton(const char* title, const char* icon, QWidget* parent) {
    auto* b = new ActionButtonCell(localized(title), parent);
    b->setCheckable(true);
    b->setImages(AppImages::named(icon), AppImages::named(std::string(icon) + "-over"));
    return b;
}

}  // namespace

NewProjectViewController::NewProjectViewController(NewProjectPorts& ports, QWidget* parent)
    : ScreenView(parent),
      ports_(ports),
      recentTable_(std::make_unique<RecentTableViewController>(ports.rowPorts())),
      projectsTable_(std::make_unique<ProjectsTableViewController>(ports.rowPorts())) {
    // The widgets are built before the observers are registered and the bounds signals are
    // connected, so every handler finds its views in place.
    setObjectName("NewProjectViewController");
    buildView();

    NotificationCenter& centre = ports_.notifications();
    // Each addObserver result is kept in observations_, which the destructor clears.
    auto add = [&](const char* name, std::function<void(const Notification&)> handler) {
        observations_.push_back(centre.addObserver(name, std::move(handler)));
    };
    add("startedDownload", [this](const Notification&) { startDownload(); });
    add("finishedDownload", [this](const Notification&) { stopDownload(); });
    add("favourite", [this](const Notification& n) { favourite(n); });
    add("removeRecent", [this](const Notification& n) { removeRecent(n); });
    add("deletePublished", [this](const Notification& n) { deletePublished(n); });
    add("downloadProject", [this](const Notification& n) { downloadProject(n); });
    add("startDownloadProject", [this](const Notification&) { startDownloadProject(); });
    add("endDownloadProject", [this](const Notification&) { endDownloadProject(); });

    // Scrolling changes a list's bounds; these two connections drive the paging of the gallery and
    // of the published list. The recent list has no paging.
    connect(boilerplateTableView_, &TableView::boundsChanged, this, [this] { boilerplatesBoundsDidChange(); });
    connect(projectsTableView_, &TableView::boundsChanged, this, [this] { projectsBoundsDidChange(); });
}

// The observation tokens are released in the destructor body, which runs before any member is
// destroyed.
NewProjectViewController::~NewProjectViewController() { observations_.clear(); }

// Every widget is created with a parent, so Qt owns it. Geometry is left to resizeEvent and
// layoutRightColumn.
void NewProjectViewController::buildView() {
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    // A dark 60-60-60 panel behind the side buttons and the drop area.
    leftMenu_ = new Fill(QColor(60, 60, 60), this);
    leftMenu_->setObjectName("leftMenu");
    recentButton_ = sideButton("Recent Projects", "action-recent", leftMenu_);
    openButton_ = sideButton("Open Project", "action-local", leftMenu_);
    popularButton_ = sideButton("Popular", "action-tools", leftMenu_);
    favouritesButton_ = sideButton("Favourites", "action-tools", leftMenu_);
    sharedButton_ = sideButton("Shared", "action-tools", leftMenu_);
    privateButton_ = sideButton("Private", "action-tools", leftMenu_);
    projectsButton_ = sideButton("Published", "action-publish", leftMenu_);
    addBoilerplateButton_ = sideButton("Add Boilerplate", "action-online", leftMenu_);
    recentButton_->setObjectName("recentButton");
    openButton_->setObjectName("openButton");
    popularButton_->setObjectName("popularButton");
    favouritesButton_->setObjectName("favouritesButton");
    sharedButton_->setObjectName("sharedButton");
    privateButton_->setObjectName("privateButton");
    projectsButton_->setObjectName("projectsButton");
    addBoilerplateButton_->setObjectName("addBoilerplateButton");
    dropView_ = new DragDropView(*this, leftMenu_);
    dropView_->setObjectName("dropView");
    dropView_->setImage(AppImages::named("drop"));

    connect(recentButton_, &QAbstractButton::clicked, this, [this] { recentProjects(); });
    connect(openButton_, &QAbstractButton::clicked, this, [this] { openProject(); });
    connect(popularButton_, &QAbstractButton::clicked, this, [this] { popularClick(); });
    connect(favouritesButton_, &QAbstractButton::clicked, this, [this] { favouritesClick(); });
    connect(sharedButton_, &QAbstractButton::clicked, this, [this] { sharedClick(); });
    connect(privateButton_, &QAbstractButton::clicked, this, [this] { privateClick(); });
    connect(projectsButton_, &QAbstractButton::clicked, this, [this] { projectsClicked(); });
    connect(addBoilerplateButton_, &QAbstractButton::clicked, this, [this] { addBoilerplateClick(); });

    rightColumn_ = new QWidget(this);
    rightColumn_->setObjectName("rightColumn");
    createMessage_ = new QLabel(rightColumn_);
    createMessage_->setObjectName("createMessage");
    createMessage_->setTextFormat(Qt::PlainText);
    createMessage_->setFont(helveticaBold(18));
    {
        QPalette p = createMessage_->palette();
        p.setColor(QPalette::WindowText, Colours::boilerplateTitle());
        createMessage_->setPalette(p);
    }

    yellowLayer_ = new Fill(Colours::statusBarOrange(), rightColumn_);
    yellowLayer_->setObjectName("yellowLayer");
    yellowText_ = new QLabel(yellowLayer_);
    yellowText_->setObjectName("yellowText");
    yellowText_->setTextFormat(Qt::PlainText);
    yellowText_->setFont(helvetica(13));
    {
        QPalette p = yellowText_->palette();
        p.setColor(QPalette::WindowText, Colours::statusBarOrangeText());
        yellowText_->setPalette(p);
    }
    rotatingView_ = new QWidget(yellowLayer_);
    rotatingView_->setObjectName("rotatingView");
    // The spinner lives in the left 90 × 64 part of the band; its centre (50, 32) is set again in
    // wakeUp.
    rotating_ = new Spinner(ports_.timers(), 0.2, rotatingView_);
    rotating_->setCentre(QPointF(50, 32));
    // Hidden until a fetch or a download starts; the blue strip shows in its place until then.
    yellowLayer_->hide();

    blueBox_ = new Fill(Colours::blueButton(), rightColumn_);
    blueBox_->setObjectName("blueBox");

    dottedWarning_ = new DashedBox(rightColumn_);
    dottedWarning_->setObjectName("dottedWarning");
    dottedWarningText_ = new QLabel(dottedWarning_);
    dottedWarningText_->setObjectName("dottedWarningText");
    dottedWarningText_->setTextFormat(Qt::PlainText);
    dottedWarningText_->setWordWrap(true);
    dottedWarningText_->setAlignment(Qt::AlignCenter);
    dottedWarningText_->setFont(helvetica(14));
    {
        QPalette p = dottedWarningText_->palette();
        p.setColor(QPalette::WindowText, Colours::dashedLineText());
        dottedWarningText_->setPalette(p);
    }
    dottedWarning_->hide();

    boilerplateTableView_ = new TableView(rightColumn_);
    boilerplateTableView_->setObjectName("boilerplateTableView");
    recentsTableView_ = new TableView(rightColumn_);
    recentsTableView_->setObjectName("recentsTableView");
    // Only the gallery is visible at first; wakeUp decides which list to show.
    recentsTableView_->hide();
    projectsTableView_ = new TableView(rightColumn_);
    projectsTableView_->setObjectName("projectsTableView");
    projectsTableView_->hide();

    // The end of the layout: data sources and tool tips.
    boilerplateTableView_->setDataSource(this);
    recentsTableView_->setDataSource(recentTable_.get());
    projectsTableView_->setDataSource(projectsTable_.get());
    recentButton_->setToolTip(localized("Open a recent project"));
    projectsButton_->setToolTip(localized("View your published projects"));
    openButton_->setToolTip(localized("Open an existing or create a new project"));
    privateButton_->setToolTip(localized("View boilerplates you've created that are private"));
    favouritesButton_->setToolTip(localized("View your favourite boilerplates"));
    popularButton_->setToolTip(localized("View popular boilerplates"));
    sharedButton_->setToolTip(localized("View boilerplates you've created and shared"));
}

void NewProjectViewController::resizeEvent(QResizeEvent* event) {
    ScreenView::resizeEvent(event);
    const int w = width(), h = height();
    leftMenu_->setGeometry(0, 0, kLeftColumn, h);
    // The eight buttons are stacked 40 pixels apart from y 20; after the loop, y is 340.
    int y = 20;
    for (ActionButtonCell* b : {recentButton_, openButton_, popularButton_, favouritesButton_, sharedButton_,
                                privateButton_, projectsButton_, addBoilerplateButton_}) {
        b->setGeometry(0, y, kLeftColumn, 40);
        y += 40;
    }
    // The drop area keeps its picture's shape near the bottom and shrinks, never past the
    // column's bottom, when the window is short.
    const QSize picture = dropView_->image().isNull() ? QSize(160, 120) : dropView_->image().size();
    const int dropWidth = kLeftColumn - 40;
    // A zero-width picture would divide by zero, so 120 is used instead.
    const int dropHeight = picture.width() > 0 ? dropWidth * picture.height() / picture.width() : 120;
    const int dropTop = std::max(y + 10, h - 20 - dropHeight);
    dropView_->setGeometry(20, dropTop, dropWidth, std::clamp(h - 10 - dropTop, 0, dropHeight));
    // The max keeps the width from going negative when the window is narrower than the left
    // column.
    rightColumn_->setGeometry(kLeftColumn, 0, std::max(0, w - kLeftColumn), h);
    layoutRightColumn();
}

void NewProjectViewController::layoutRightColumn() {
    const int w = rightColumn_->width(), h = rightColumn_->height();
    createMessage_->setGeometry(30, 16, std::max(0, w - 60), 32);
    // The band and the 4-pixel blue strip both start at y 60. The strip ends where the lists begin
    // (y 64), and the band takes its place while work is under way.
    yellowLayer_->setGeometry(0, 60, w, 64);
    yellowText_->setGeometry(90, 0, std::max(0, w - 100), 64);
    rotatingView_->setGeometry(0, 0, 90, 64);
    blueBox_->setGeometry(0, 60, w, 4);
    dottedWarning_->setGeometry(30, 140, std::max(0, w - 60), 120);
    dottedWarningText_->setGeometry(10, 10, std::max(0, w - 80), 100);
    const QRect list(0, 64, w, std::max(0, h - 64));
    // The width is read before the resize, so columnResized runs only when the width changes. A
    // change in height alone leaves row heights, which follow the wrap width, as they are.
    const int oldWidth = boilerplateTableView_->width();
    for (TableView* t : {boilerplateTableView_, recentsTableView_, projectsTableView_}) t->setGeometry(list);
    if (oldWidth != list.width()) columnResized();
}

// A column resize: the rows in view of the three lists are measured again.
void NewProjectViewController::columnResized() {
    // Row heights depend on the wrap width (see galleryRowHeight), so the visible rows are
    // measured again after a width change.
    boilerplateTableView_->noteHeightOfVisibleRowsChanged();
    recentsTableView_->noteHeightOfVisibleRowsChanged();
    projectsTableView_->noteHeightOfVisibleRowsChanged();
}

void NewProjectViewController::wakeUp() {
    // 1. The recents.
    recentTable_->loadRecentProjects();
    recentsTableView_->reloadData();
    // deselectButtons shows the gallery and hides the other lists; step 2 then overrides that when
    // there are recents.
    deselectButtons();

    // 2. Recents or the popular gallery.
    if (!recentTable_->recents().empty()) {
        recentButton_->setEnabled(true);
        recentButton_->updateDisabled(false);
        recentButton_->setChecked(true);
        createMessage_->setText(localized("Open a recent project..."));
        recentsTableView_->show();
        projectsTableView_->hide();
        boilerplateTableView_->hide();
        popularButton_->setChecked(false);
    } else {
        recentButton_->updateDisabled(true);
        // With no recents, the popular page of the gallery loads instead.
        popularClick();
    }

    // 3. Nothing under way.
    yellowLayer_->hide();
    blueBox_->show();

    // 4. A folder waiting for its boilerplate.
    if (auto folder = ports_.workingDirectory(); folder && !folder->empty()) {
        popularClick();
        createMessage_->setText(localized("Select a boilerplate for ") + "\"" + q(lastPathComponent(*folder)) + "\"");
        recentButton_->updateDisabled(true);
    }

    // 5. The spinner starts again; there is only ever the one.
    rotating_->setCentre(QPointF(50, 32));
    rotating_->rebuild();
}

// Leaves the gallery visible and the listed buttons unchecked; callers then check their own button
// and show their own list. The open button is not in this list, because openProject unchecks it
// itself.
void NewProjectViewController::deselectButtons() {
    boilerplateTableView_->show();
    for (ActionButtonCell* b : {popularButton_, favouritesButton_, sharedButton_, privateButton_, recentButton_,
                                projectsButton_, addBoilerplateButton_})
        b->setChecked(false);
    recentsTableView_->hide();
    projectsTableView_->hide();
    createMessage_->setText(localized("Please select a boilerplate"));
}

void NewProjectViewController::categoryClick(ActionButtonCell* button, const char* category) {
    // Every category starts again at page 1, so its reply replaces the gallery instead of adding
    // to it.
    boilerplatePage_ = "1";
    boilerplateSelected_ = category;
    deselectButtons();
    button->setChecked(true);
    loadBoilerplates();
}

void NewProjectViewController::popularClick() { categoryClick(popularButton_, "popular"); }
void NewProjectViewController::favouritesClick() { categoryClick(favouritesButton_, "favourites"); }
void NewProjectViewController::sharedClick() { categoryClick(sharedButton_, "shared"); }
void NewProjectViewController::privateClick() { categoryClick(privateButton_, "private"); }

// Called after each gallery reply, so the recent button follows whatever the recent list holds by
// then.
void NewProjectViewController::markRecentButton() {
    const bool any = !recentTable_->recents().empty();
    recentButton_->setEnabled(any);
    recentButton_->updateDisabled(!any);
}

void NewProjectViewController::loadBoilerplates() {
    projectsTableView_->hide();
    loading_ = true;
    startFetch();
    startAnimation();
    // Clears an earlier warning and shows the gallery again.
    dottedWarningHide();

    // Each request takes the next number, and a reply whose number is no longer the latest is
    // dropped, so quick category changes never mix pages. The page is copied because
    // boilerplatePage_ may change before the reply arrives.
    const std::uint64_t number = ++galleryRequest_;
    const std::string page = boilerplatePage_;
    QPointer<NewProjectViewController> self(this);
    ports_.loadBoilerplatesGithub(
        {{"type", boilerplateSelected_}, {"page", page}},
        [self, number, page](std::optional<ordered_json> reply, std::optional<std::string> error) {
            if (!self || number != self->galleryRequest_) return;  // superseded
            NewProjectViewController& s = *self;
            if (error) {
                s.noInternet();
                s.markRecentButton();
                return;
            }
            // Any reply that is not a JSON array yields no entries; on page 1 that still empties
            // the gallery.
            const bool isList = reply && reply->is_array();
            std::vector<GalleryEntry> entries;
            if (isList) {
                const std::string web = s.ports_.githubWebUrl(), raw = s.ports_.githubRawUrl();
                for (const auto& element : *reply) {
                    if (!element.is_object()) continue;
                    auto name = element.find("name");
                    auto fullName = element.find("full_name");
                    // Elements without both a text name and a text full_name are skipped. A
                    // missing description becomes empty.
                    if (name == element.end() || !name->is_string() || fullName == element.end() || !fullName->is_string())
                        continue;
                    GalleryEntry e;
                    e.name = name->get<std::string>();
                    e.descrip = textOf(element, "description");
                    // With full_name "org/repo", the download link is web +
                    // "/org/repo/archive/master.zip" and the picture is raw +
                    // "/org/repo/master/package.png".
                    e.downloadLink = web + "/" + fullName->get<std::string>() + "/archive/master.zip";
                    e.image = raw + "/" + fullName->get<std::string>() + "/master/package.png";
                    entries.push_back(std::move(e));
                }
            }
            // Page 1 replaces the gallery; later pages are added to its end.
            if (page == "1") s.boilerplates_ = std::move(entries);
            else s.boilerplates_.insert(s.boilerplates_.end(), entries.begin(), entries.end());
            // A page counts as full when it has at least kGalleryPage raw elements, skipped ones
            // included. A short page stops further paging in boilerplatesBoundsDidChange.
            s.galleryPageFull_ = isList && reply->size() >= static_cast<size_t>(kGalleryPage);
            s.stopAnimation();
            s.loading_ = false;
            s.boilerplateTableView_->reloadData();
            s.markRecentButton();
            // Not a list of repositories (an error object, an undecodable body): said so.
            if (!isList) s.noInternet();
        });
}

void NewProjectViewController::noInternet() {
    dottedWarningShow(localized(kNoInternet));
    stopAnimation();
}

// The warning takes the place of the gallery or the published list: a list left showing would
// hide it. A late gallery reply does not take the recent projects' place.
void NewProjectViewController::dottedWarningShow(const QString& text) {
    // The text is stored first, so it is set even when the box stays hidden behind the recent
    // list.
    dottedWarningText_->setText(text);
    if (recentButton_->isChecked()) return;
    for (TableView* t : {boilerplateTableView_, projectsTableView_}) t->hide();
    dottedWarning_->show();
    // Raised so that it is drawn above the other children of the right column.
    dottedWarning_->raise();
}

void NewProjectViewController::dottedWarningHide() {
    dottedWarningText_->clear();
    dottedWarning_->hide();
    // Always brings the gallery back; callers that show another list hide the gallery afterwards.
    boilerplateTableView_->show();
}

// The band and the blue strip share the same place, so exactly one of them shows.
void NewProjectViewController::startAnimation() {
    blueBox_->hide();
    yellowLayer_->show();
}

void NewProjectViewController::stopAnimation() {
    yellowLayer_->hide();
    blueBox_->show();
}

void NewProjectViewController::startFetch() { yellowText_->setText(localized(kFetchingBoilerplates)); }

// ---- The gallery ---------------------------------------------------------------------------

RowText NewProjectViewController::galleryText(const GalleryEntry& entry) {
    // The name in bold 14 on the first line, then the description in 13 on the next, each in its
    // own colour.
    RowText t;
    t.add(q(entry.name), helveticaBold(14), Colours::boilerplateTitle());
    t.add("\n" + q(entry.descrip), helvetica(13), Colours::boilerplateBody());
    return t;
}

int NewProjectViewController::numberOfRowsInTableView(TableView&) { return static_cast<int>(boilerplates_.size()); }

QWidget* NewProjectViewController::viewForRow(TableView& table, int row) {
    // Rows outside the list give null.
    if (row < 0 || row >= static_cast<int>(boilerplates_.size())) return nullptr;
    const GalleryEntry& entry = boilerplates_[static_cast<size_t>(row)];
    // A view the table queued for reuse is taken when there is one, otherwise a new cell is made;
    // reset clears what the earlier entry left on it.
    auto* view = qobject_cast<BoilerplateTableCellView*>(table.dequeueReusableView());
    if (!view) view = new BoilerplateTableCellView(ports_.rowPorts());
    view->reset();
    view->setFav(entry.favourite);
    view->titleAndBody()->setRowText(galleryText(entry));
    // The prefix-stripped id is the same form that favourite() compares against.
    view->setBoilerplateId(withoutBoilerplatesPrefix(entry.dbid));
    // The download link also identifies the row; fetchPicture's callback checks it before setting
    // an image.
    view->setRowId(entry.downloadLink);
    // No favourite toggle without an id: it would ask for nothing.
    if (!view->boilerplateId().empty()) view->favouriteBox()->show();
    fetchPicture(view, entry);
    return view;
}

qreal NewProjectViewController::heightOfRow(TableView&, int row) { return galleryRowHeight(row); }

qreal NewProjectViewController::galleryRowHeight(int row) {
    // An empty list or a row out of range gives a fixed 100.
    if (boilerplates_.empty() || row < 0 || row >= static_cast<int>(boilerplates_.size())) return 100;
    const qreal width = boilerplateTableView_->rowWidth() - 100;
    // The description is measured in Helvetica 12 at the row width minus 100, then 120 is added.
    // Example: a row width of 600 and a description 32 high give 152.
    return TextMeasure::height(q(boilerplates_[static_cast<size_t>(row)].descrip), helvetica(12), width) + 120;
}

void NewProjectViewController::fetchPicture(BoilerplateTableCellView* view, const GalleryEntry& entry) {
    http::Client* client = ports_.pictureClient();
    // Without a picture client, rows keep whatever thumbnail reset left.
    if (!client) return;
    const QUrl url(q(entry.image), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Only absolute http or https URLs with a host are requested; a file: URL or a relative path
    // is skipped.
    if (!url.isValid() || (scheme != "http" && scheme != "https") || url.host().isEmpty()) return;
    http::ClientRequest request(entry.image);
    request.headers.set("Accept", "image/png, image/*");
    // The cap goes into the request, and the body size is checked again below before decoding.
    request.maxBodyBytes = static_cast<std::size_t>(kLargestPicture);
    QPointer<BoilerplateTableCellView> target(view);
    const std::string link = entry.downloadLink;
    client->send(request, "thumbnail", [target, link](http::ClientResponse response) {
        // Failures, non-200 statuses, empty bodies and oversized bodies all leave the thumbnail
        // unchanged, without a message.
        if (!response.ok || response.status != 200 || response.body.empty() ||
            static_cast<qint64>(response.body.size()) > kLargestPicture)
            return;
        QByteArray bytes(response.body.data(), static_cast<qsizetype>(response.body.size()));
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);  // the reader's allocation limit applies
        QImage image = reader.read();
        if (image.isNull()) return;
        // Decoding happens in the callback, and the image is set on the main queue.
        MainQueue::post([target, link, image = std::move(image)] {
            // The row may have gone or show another entry by now.
            if (!target || target->rowId() != link) return;
            target->thumbnail()->setImage(image);
        });
    });
}

void NewProjectViewController::boilerplatesBoundsDidChange() {
    // Paging starts only once the visible bottom is within 50 pixels of the content's end.
    // Example: scroll value 900, viewport 400, content 1340: 900 + 400 + 50 = 1350 is not below
    // 1340, so the next page is considered.
    QScrollBar* bar = boilerplateTableView_->verticalScrollBar();
    const int contentHeight = boilerplateTableView_->widget() ? boilerplateTableView_->widget()->height() : 0;
    if (bar->value() + boilerplateTableView_->viewport()->height() + 50 < contentHeight) return;
    // No new page while a fetch is running, after a short page, or before anything has loaded.
    if (loading_ || !galleryPageFull_ || boilerplates_.empty()) return;
    // The page is kept as decimal text: "3" becomes "4".
    boilerplatePage_ = std::to_string(std::stoll(boilerplatePage_) + 1);
    loadBoilerplates();
}

// ---- Side menu -----------------------------------------------------------------------------

void NewProjectViewController::recentProjects() {
    // The warning is hidden first, because dottedWarningHide shows the gallery, which this method
    // then hides again.
    dottedWarningHide();
    recentTable_->loadRecentProjects();
    recentsTableView_->reloadData();
    deselectButtons();
    recentButton_->setChecked(true);
    recentsTableView_->show();
    projectsTableView_->hide();
    boilerplateTableView_->hide();
    createMessage_->setText(localized("Open a recent project..."));
}

void NewProjectViewController::openProject() {
    // Open is a command, not a category, so its button never stays checked.
    openButton_->setChecked(false);
    ports_.newProject();
}

// Only clears the selection and shows the gallery; no request is made.
void NewProjectViewController::addBoilerplateClick() { deselectButtons(); }

// Called by the drop area; the path goes unchanged to the delegate.
void NewProjectViewController::droppedFolder(const std::string& path) { ports_.droppedFolder(path); }

// ---- Notifications -------------------------------------------------------------------------

void NewProjectViewController::startDownload() {
    // The band text changes before the band appears, so the old fetch text never flashes.
    yellowText_->setText(localized("Downloading GitHub repo..."));
    startAnimation();
}

void NewProjectViewController::stopDownload() {
    // Both download ends put back the gallery-fetch text that startFetch also uses.
    yellowText_->setText(localized(kFetchingBoilerplates));
    stopAnimation();
}

void NewProjectViewController::startDownloadProject() {
    yellowText_->setText(localized("Downloading published project..."));
    startAnimation();
}

void NewProjectViewController::endDownloadProject() {
    yellowText_->setText(localized(kFetchingBoilerplates));
    stopAnimation();
}

void NewProjectViewController::favourite(const Notification& notice) {
    // userInfo carries either "favourite" or "unfavourite" with an id; when both are text,
    // "favourite" wins.
    if (!notice.userInfo.is_object()) return;
    bool on = true;
    std::optional<std::string> id;
    if (auto it = notice.userInfo.find("favourite"); it != notice.userInfo.end() && it->is_string()) {
        id = it->get<std::string>();
    } else if (auto un = notice.userInfo.find("unfavourite"); un != notice.userInfo.end() && un->is_string()) {
        id = un->get<std::string>();
        on = false;
    }
    if (!id) return;
    // Every entry whose prefix-stripped dbid matches is updated, duplicates included. The table is
    // not reloaded here.
    for (auto& e : boilerplates_)
        if (withoutBoilerplatesPrefix(e.dbid) == *id) e.favourite = on;
}

void NewProjectViewController::removeRecent(const Notification& notice) {
    if (!notice.userInfo.is_object()) return;
    auto it = notice.userInfo.find("removeRecent");
    if (it == notice.userInfo.end() || !it->is_string()) return;
    const QUrl url(q(it->get<std::string>()), QUrl::StrictMode);
    if (!url.isValid() || !url.isLocalFile()) return;
    std::string folder = url.toLocalFile().toStdString();
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    WorkingViewPorts& rows = ports_.rowPorts();
    const auto listed = rows.recentDocuments();
    // Removed only when the store lists exactly that path; the list is reloaded either way.
    if (std::find(listed.begin(), listed.end(), folder) != listed.end()) rows.removeRecentDocument(folder);
    recentTable_->loadRecentProjects();
    recentsTableView_->reloadData();
    // When the last recent is gone, the screen falls back to the popular gallery.
    if (recentTable_->recents().empty()) {
        recentButton_->updateDisabled(true);
        popularClick();
    }
}

// ---- The published list --------------------------------------------------------------------

void NewProjectViewController::projectsClicked() {
    // Every visit to the published list starts again at page 1.
    projectsPage_ = "1";
    dottedWarningHide();
    loadProjects();
    deselectButtons();
    projectsButton_->setChecked(true);
    projectsTableView_->show();
    boilerplateTableView_->hide();
    recentsTableView_->hide();
}

void NewProjectViewController::loadProjects() {
    loading_ = true;
    yellowText_->setText(localized("Fetching published projects, please wait..."));
    startAnimation();
    // Unlike dottedWarningHide, this leaves the gallery's visibility alone.
    dottedWarningText_->clear();
    dottedWarning_->hide();

    // Numbered like the gallery requests, with a separate counter, so a published reply and a
    // gallery reply never cancel each other.
    const std::uint64_t number = ++projectsRequest_;
    const std::string page = projectsPage_;
    QPointer<NewProjectViewController> self(this);
    ports_.loadProjects({{"page", page}}, [self, number, page](std::optional<ordered_json> reply,
                                                               std::optional<std::string> error) {
        if (!self || number != self->projectsRequest_) return;  // superseded
        NewProjectViewController& s = *self;
        if (error) {
            s.noInternet();
            return;
        }
        std::vector<RecentProject> records;
        if (reply && reply->is_object()) {
            // Each object in "Projects" gives Id (as text), Name, Description and SafeName (stored
            // as filepath); non-objects are skipped, and a missing array gives no records.
            if (auto list = reply->find("Projects"); list != reply->end() && list->is_array()) {
                for (const auto& element : *list) {
                    if (!element.is_object()) continue;
                    RecentProject p;
                    p.pId = idText(element);
                    p.projectName = textOf(element, "Name");
                    p.projectDesc = textOf(element, "Description");
                    p.filepath = textOf(element, "SafeName");
                    records.push_back(std::move(p));
                }
            }
        }
        auto& projects = s.projectsTable_->projects();
        // Page 1 replaces the list; later pages are added to its end.
        if (page == "1") projects = std::move(records);
        else projects.insert(projects.end(), records.begin(), records.end());
        // A total that is absent or not whole counts what is loaded.
        std::int64_t total = static_cast<std::int64_t>(projects.size());
        if (reply && reply->is_object()) {
            auto t = reply->find("TotalRecords");
            // Unsigned totals above INT64_MAX are capped. Example: TotalRecords 35 with 10 loaded
            // keeps 35, and the heading reads "35 published projects...".
            if (t != reply->end() && t->is_number_integer()) total = t->get<std::int64_t>();
            else if (t != reply->end() && t->is_number_unsigned())
                total = static_cast<std::int64_t>(std::min<unsigned long long>(t->get<unsigned long long>(), INT64_MAX));
        }
        s.totalProjects_ = total;
        s.createMessage_->setText(q(std::to_string(s.totalProjects_)) + localized(" published projects..."));
        // The recent button is unchecked at this point, so the warning shows in place of the empty
        // list.
        if (projects.empty()) s.dottedWarningShow(localized("You have not published any projects yet"));
        s.stopAnimation();
        s.loading_ = false;
        s.projectsTableView_->reloadData();
        // The published list keeps the gallery hidden.
        s.boilerplateTableView_->setVisible(false);
    });
}

void NewProjectViewController::projectsBoundsDidChange() {
    QScrollBar* bar = projectsTableView_->verticalScrollBar();
    const int contentHeight = projectsTableView_->widget() ? projectsTableView_->widget()->height() : 0;
    if (bar->value() + projectsTableView_->viewport()->height() + 50 < contentHeight) return;
    // Same 50-pixel bottom test as the gallery; no new page while a fetch is running.
    if (loading_) return;
    const long long page = std::stoll(projectsPage_);
    // Example with 10 projects per page and a total of 35: pages = ceil(3.5) = 4, so pages 2 to 4
    // load and page 4 stops.
    const float pages = std::ceil(static_cast<float>(totalProjects_) / static_cast<float>(kProjectsPage));
    if (!(static_cast<float>(page) < pages)) return;
    // Also stops when more rows are loaded than the total claims.
    if (totalProjects_ < static_cast<std::int64_t>(projectsTable_->projects().size())) return;
    projectsPage_ = std::to_string(page + 1);
    loadProjects();
}

void NewProjectViewController::deletePublished(const Notification& notice) {
    if (!notice.userInfo.is_object()) return;
    auto it = notice.userInfo.find("deletePublished");
    if (it == notice.userInfo.end() || !it->is_string()) return;
    const std::string id = it->get<std::string>();
    std::string name;
    // The name comes from the last record with the id; an unknown id leaves the name empty, and
    // the sheet still asks.
    for (const auto& p : projectsTable_->projects())
        if (p.pId == id) name = p.projectName;
    deleteProject(id, name);
}

void NewProjectViewController::deleteProject(const std::string& id, const std::string& name) {
    QPointer<NewProjectViewController> self(this);
    // The buttons are OK then Cancel, so OK is the first button.
    ports_.sheets().show(Sheet{localized("Warning!").toStdString(),
                               localized("Please confirm you wish to delete the project: ").toStdString() + name,
                               {localized("OK").toStdString(), localized("Cancel").toStdString()},
                               [self, id](int code) {
                                   if (self) self->deleteProjectDidEnd(code, id);
                               }});
}

void NewProjectViewController::deleteProjectDidEnd(int returnCode, const std::string& id) {
    // Only the first button, OK, goes on to the request.
    if (returnCode != kAlertFirstButtonReturn) return;
    QPointer<NewProjectViewController> self(this);
    ports_.deletePublished({{"projectId", id}}, [self, id](std::optional<std::string> error, std::optional<int> status) {
        if (!self) return;
        NewProjectViewController& s = *self;
        if (error) {
            s.noInternet();
            return;
        }
        // Any status other than 200, none included, changes nothing and shows nothing.
        if (status != 200) return;
        auto& projects = s.projectsTable_->projects();
        // Removes the last record with the id, at most one, and lowers the total without going
        // below 0.
        auto last = std::find_if(projects.rbegin(), projects.rend(), [&](const RecentProject& p) { return p.pId == id; });
        if (last != projects.rend()) {
            projects.erase(std::next(last).base());
            s.totalProjects_ = std::max<std::int64_t>(0, s.totalProjects_ - 1);
        }
        s.createMessage_->setText(q(std::to_string(s.totalProjects_)) + localized(" published projects..."));
        s.projectsTableView_->reloadData();
    });
}

void NewProjectViewController::downloadProject(const Notification& notice) {
    if (!notice.userInfo.is_object()) return;
    auto it = notice.userInfo.find("downloadProject");
    if (it == notice.userInfo.end() || !it->is_string()) return;
    const std::string id = it->get<std::string>();
    logLine("download project " + id);
    QPointer<NewProjectViewController> self(this);
    // The id is captured for the panel's answer; cancelling the panel is handled inside the panel
    // service.
    ports_.panels().chooseDirectory(window(), localized("Now select or create an empty folder for your project").toStdString(),
                                    [self, id](const std::string& folder) {
                                        if (!self) return;
                                        std::error_code ec;
                                        fs::directory_iterator entries(folder, ec);
                                        // An unlistable folder counts as empty.
                                        if (!ec && entries != fs::directory_iterator()) {
                                            self->folderMustBeEmpty();
                                            return;
                                        }
                                        self->ports_.tryDownload(id, folder);
                                    });
}

// A single OK with no handler; the user has to start the download again with another folder.
void NewProjectViewController::folderMustBeEmpty() {
    ports_.sheets().show(Sheet{localized("Warning!").toStdString(),
                               localized("The selected directory is not empty - please select or create a new directory")
                                   .toStdString(),
                               {localized("OK").toStdString()},
                               {}});
}

}  // namespace vantrel
