#pragma once
// The published-projects list's data source: one row per published project, with its name over
// its description on one line, the download and delete buttons; a press opens its address
// (http(s) only). Height at width w: m = measure(w − 220); m > 60 ? m + 75 : 135. Main thread.
#include <vector>

#include "ui/ListControllers.h"

namespace vantrel {

class ProjectsTableViewController : public RowSource {
public:
    using RowSource::RowSource;

    std::vector<RecentProject>& projects() { return projects_; }
    const std::vector<RecentProject>& projects() const { return projects_; }
    void setProjects(std::vector<RecentProject> projects) { projects_ = std::move(projects); }
    // The name, a line break and the description with line breaks and tabs as blanks.
    static RowText workOutAttributedString(const RecentProject& project);

    int numberOfRowsInTableView(TableView&) override { return static_cast<int>(projects_.size()); }
    QWidget* viewForRow(TableView& table, int row) override;
    qreal heightOfRow(TableView& table, int row) override;

private:
    std::vector<RecentProject> projects_;
};

}  // namespace vantrel
