#pragma once
// The new-project screen, shown whenever no project is open: the recent projects, open or create
// a folder, the boilerplate gallery (the GitHub organisation's repositories, page by page, with
// their pictures) and the account's published projects page by page (open, download into an empty
// folder, delete). It is made once and kept for the run; it follows the download and row
// notifications on the shared centre whether or not it is shown.
//
// Listing requests are numbered per list: a reply superseded by a later request of the same list
// is dropped. A gallery reply that is not a JSON list empties the gallery (page 1) and shows the
// service warning. Further gallery pages are asked for, by the published list's scroll rule, only
// while the last reply held a full page of 100. Pictures are fetched at every configuration of a
// row, off the main thread, http(s) only, at most 5 MiB; a picture whose row shows another entry
// by then, or has gone, is dropped. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/NotificationCenter.h"
#include "ui/DragDropView.h"
#include "ui/Screen.h"
#include "ui/support/RowText.h"
#include "ui/support/TableView.h"

class QLabel;

namespace vantrel {

class ActionButtonCell;
class BoilerplateTableCellView;
class NewProjectPorts;
class ProjectsTableViewController;
class RecentTableViewController;
class Spinner;

// One gallery entry.
struct GalleryEntry {
    std::string descrip;
    std::string dbid;
    std::string name;
    std::string image;
    std::string downloadLink;
    bool favourite = false;
};

class NewProjectViewController : public ScreenView, public FolderDropTarget, private TableDataSource {
    Q_OBJECT
public:
    static constexpr int kGalleryPage = 100;       // repositories a listing page holds
    static constexpr int kProjectsPage = 30;       // published projects a page holds
    static constexpr qint64 kLargestPicture = 5 * 1024 * 1024;
    static constexpr int kLeftColumn = 200;

    explicit NewProjectViewController(NewProjectPorts& ports, QWidget* parent = nullptr);
    ~NewProjectViewController() override;

    void wakeUp() override;

    // Side-menu actions.
    void popularClick();
    void favouritesClick();
    void sharedClick();
    void privateClick();
    void recentProjects();
    void openProject();
    void addBoilerplateClick();
    void projectsClicked();

    // Steps.
    void deselectButtons();
    void loadBoilerplates();
    void noInternet();
    void dottedWarningShow(const QString& text);
    void dottedWarningHide();
    void startAnimation();
    void stopAnimation();
    void startFetch();
    void loadProjects();
    void projectsBoundsDidChange();
    void boilerplatesBoundsDidChange();
    // Kept from the dialog's actions: they do nothing here.
    void simpleContinue() {}
    void simpleTellMeMore() {}
    void simpleCancel() {}
    void setupAndDownload() {}

    // Notification handlers.
    void startDownload();
    void stopDownload();
    void favourite(const Notification& notice);
    void removeRecent(const Notification& notice);
    void deletePublished(const Notification& notice);
    void downloadProject(const Notification& notice);
    void startDownloadProject();
    void endDownloadProject();
    void deleteProject(const std::string& id, const std::string& name);
    void deleteProjectDidEnd(int returnCode, const std::string& id);
    void folderMustBeEmpty();

    // A folder dropped on the screen opens as the project.
    void droppedFolder(const std::string& path) override;

    // The gallery's row text and height.
    static RowText galleryText(const GalleryEntry& entry);
    qreal galleryRowHeight(int row);

    // State.
    const std::vector<GalleryEntry>& boilerplates() const { return boilerplates_; }
    const std::string& boilerplatePage() const { return boilerplatePage_; }
    const std::string& boilerplateSelected() const { return boilerplateSelected_; }
    bool loading() const { return loading_; }
    const std::string& projectsPage() const { return projectsPage_; }
    std::int64_t totalProjects() const { return totalProjects_; }
    RecentTableViewController& recentTableViewController() const { return *recentTable_; }
    ProjectsTableViewController& projectsTableViewController() const { return *projectsTable_; }

    // Outlets.
    TableView* boilerplateTableView() const { return boilerplateTableView_; }
    TableView* scrollView() const { return boilerplateTableView_; }
    TableView* recentsTableView() const { return recentsTableView_; }
    TableView* projectsTableView() const { return projectsTableView_; }
    ActionButtonCell* recentButton() const { return recentButton_; }
    ActionButtonCell* openButton() const { return openButton_; }
    ActionButtonCell* popularButton() const { return popularButton_; }
    ActionButtonCell* favouritesButton() const { return favouritesButton_; }
    ActionButtonCell* sharedButton() const { return sharedButton_; }
    ActionButtonCell* privateButton() const { return privateButton_; }
    ActionButtonCell* projectsButton() const { return projectsButton_; }
    ActionButtonCell* addBoilerplateButton() const { return addBoilerplateButton_; }
    QLabel* createMessage() const { return createMessage_; }
    QLabel* yellowText() const { return yellowText_; }
    QWidget* yellowLayer() const { return yellowLayer_; }
    QWidget* rotatingView() const { return rotatingView_; }
    QWidget* blueBox() const { return blueBox_; }
    QWidget* dottedWarning() const { return dottedWarning_; }
    QLabel* dottedWarningText() const { return dottedWarningText_; }
    DragDropView* dropView() const { return dropView_; }
    Spinner* rotating() const { return rotating_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildView();
    void categoryClick(ActionButtonCell* button, const char* category);
    void markRecentButton();
    void columnResized();
    void fetchPicture(BoilerplateTableCellView* view, const GalleryEntry& entry);
    void layoutRightColumn();

    // The gallery's data source.
    int numberOfRowsInTableView(TableView& table) override;
    QWidget* viewForRow(TableView& table, int row) override;
    qreal heightOfRow(TableView& table, int row) override;

    NewProjectPorts& ports_;
    std::unique_ptr<RecentTableViewController> recentTable_;
    std::unique_ptr<ProjectsTableViewController> projectsTable_;
    std::vector<Observation> observations_;

    std::vector<GalleryEntry> boilerplates_;
    std::string boilerplatePage_ = "1";
    std::string boilerplateSelected_ = "popular";
    bool loading_ = false;
    bool galleryPageFull_ = false;  // the last gallery reply held a full page
    std::string projectsPage_ = "1";
    std::int64_t totalProjects_ = 0;
    std::uint64_t galleryRequest_ = 0, projectsRequest_ = 0;  // the latest request of each list

    QWidget* leftMenu_ = nullptr;
    QWidget* rightColumn_ = nullptr;
    TableView* boilerplateTableView_ = nullptr;
    TableView* recentsTableView_ = nullptr;
    TableView* projectsTableView_ = nullptr;
    ActionButtonCell* recentButton_ = nullptr;
    ActionButtonCell* openButton_ = nullptr;
    ActionButtonCell* popularButton_ = nullptr;
    ActionButtonCell* favouritesButton_ = nullptr;
    ActionButtonCell* sharedButton_ = nullptr;
    ActionButtonCell* privateButton_ = nullptr;
    ActionButtonCell* projectsButton_ = nullptr;
    ActionButtonCell* addBoilerplateButton_ = nullptr;
    QLabel* createMessage_ = nullptr;
    QLabel* yellowText_ = nullptr;
    QWidget* yellowLayer_ = nullptr;
    QWidget* rotatingView_ = nullptr;
    QWidget* blueBox_ = nullptr;
    QWidget* dottedWarning_ = nullptr;
    QLabel* dottedWarningText_ = nullptr;
    DragDropView* dropView_ = nullptr;
    Spinner* rotating_ = nullptr;
};

}  // namespace vantrel
