#pragma once
// The data sources of the dashboard's six lists. Each reads what it shows through the ports (or
// the list it was handed), fills `BoilerplateTableCellView` rows and sizes them:
//
// | source                        | row text (title / body)         | stamps                   | height at width w                  |
// | ErrorTableViewController      | file or title / exception       | "error", clickThru|file  | measure(w − 100) + 50               |
// | TodoTableViewController       | file / message                  | "todo", file             | measure(w − 100) + 50               |
// | DevicesTableViewController    | five "Label: value" lines       | "devices", session id    | max(measure(w − 220), 60) + 50; 110 |
// | ActivitiesTableViewController | time / message                  | "activities"             | max(measure(w − 220), 60) + 30; 90  |
// | ToolsTableViewController      | title / description             | "tools", name            | m > 60 ? m + 50 : 110               |
// | RecentTableViewController     | name / description              | "recent", folder         | m > 60 ? m + 75 : 135               |
//
// "measure" is the laid-out text height plus 5 (RowText::measure). Messages are flattened to
// one paragraph (RowText::flatten). Main thread only.
#include <string>
#include <vector>

#include "core/CompileResult.h"
#include "core/ToDo.h"
#include "ui/support/RowText.h"
#include "ui/support/TableView.h"

namespace vantrel {

class BoilerplateTableCellView;
class Device;
class Activity;
class WorkingViewPorts;

// The last path component ("a/b.scss" and "a/b.scss/" give "b.scss").
std::string lastPathComponent(const std::string& path);

class RowSource : public TableDataSource {
public:
    explicit RowSource(WorkingViewPorts& ports) : ports_(ports) {}

protected:
    // A blank row view: a reused one of the table, or a new one.
    BoilerplateTableCellView* rowView(TableView& table);
    WorkingViewPorts& ports_;
};

class ErrorTableViewController : public RowSource {
public:
    using RowSource::RowSource;
    // The list is shared, not copied: the hub's snapshot is shown as it is (null shows none).
    void setErrors(IssueList errors) {
        errors_ = errors ? std::move(errors) : std::make_shared<const std::vector<CompileResult>>();
    }
    const std::vector<CompileResult>& errors() const { return *errors_; }
    const IssueList& shared() const { return errors_; }
    static RowText workOutAttributedString(const CompileResult& result);

    int numberOfRowsInTableView(TableView&) override { return static_cast<int>(errors_->size()); }
    QWidget* viewForRow(TableView& table, int row) override;
    qreal heightOfRow(TableView& table, int row) override;

private:
    IssueList errors_ = std::make_shared<const std::vector<CompileResult>>();
};

class TodoTableViewController : public RowSource {
public:
    using RowSource::RowSource;
    // Shared like the issues (null shows none).
    void setTodos(ToDoList todos) { todos_ = todos ? std::move(todos) : std::make_shared<const std::vector<ToDo>>(); }
    const std::vector<ToDo>& todos() const { return *todos_; }
    static RowText workOutAttributedString(const ToDo& todo);

    int numberOfRowsInTableView(TableView&) override { return static_cast<int>(todos_->size()); }
    QWidget* viewForRow(TableView& table, int row) override;
    qreal heightOfRow(TableView& table, int row) override;

private:
    ToDoList todos_ = std::make_shared<const std::vector<ToDo>>();
};

class DevicesTableViewController : public RowSource {
public:
    using RowSource::RowSource;
    static RowText workOutAttributedString(const Device& device);

    int numberOfRowsInTableView(TableView&) override;
    QWidget* viewForRow(TableView& table, int row) override;
    qreal heightOfRow(TableView& table, int row) override;
};

class ActivitiesTableViewController : public RowSource {
public:
    using RowSource::RowSource;
    // The time in the user's locale and zone ("dd MMM yyyy HH:mm"), then the message.
    static RowText workOutAttributedString(const Activity& activity);

    int numberOfRowsInTableView(TableView&) override;
    QWidget* viewForRow(TableView& table, int row) override;
    qreal heightOfRow(TableView& table, int row) override;
};

struct Tool {
    std::string name, title, desc, imagePath;
    bool availableInSimpleMode = false;
};

class ToolsTableViewController : public RowSource {
public:
    using RowSource::RowSource;
    void loadTools();
    const std::vector<Tool>& tools() const { return tools_; }
    static RowText workOutAttributedString(const Tool& tool);

    int numberOfRowsInTableView(TableView&) override { return static_cast<int>(tools_.size()); }
    QWidget* viewForRow(TableView& table, int row) override;
    qreal heightOfRow(TableView& table, int row) override;

private:
    std::vector<Tool> tools_;
};

struct RecentProject {
    std::string pId, filepath, projectName, projectDesc, imagePath;
};

class RecentTableViewController : public RowSource {
public:
    static constexpr qint64 kLargestPicture = 8 * 1024 * 1024;
    using RowSource::RowSource;
    // The recent documents, newest first, that hold a "vantrel.json" object with a non-empty
    // "projectName" text (keys in any letter case); the others are left out, not forgotten.
    void loadRecentProjects();
    const std::vector<RecentProject>& recents() const { return recents_; }
    static RowText workOutAttributedString(const RecentProject& project);
    // A project row's height at list width w: m = measure(w − 220); m > 60 ? m + 75 : 135 (the
    // published list's rows too).
    static qreal heightOf(const RecentProject& project, qreal width);

    int numberOfRowsInTableView(TableView&) override { return static_cast<int>(recents_.size()); }
    QWidget* viewForRow(TableView& table, int row) override;
    qreal heightOfRow(TableView& table, int row) override;

private:
    std::vector<RecentProject> recents_;
};

}  // namespace vantrel
