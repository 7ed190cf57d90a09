/*
 * Supplies the rows of the published-projects table from `projects_`. `viewForRow` fills the view
 * returned by `rowView` with one project's text and ids, shows its download button and gives it a
 * delete button. `heightOfRow` leaves the measuring to `RecentTableViewController::heightOf`. The
 * delete button is made only once per row view: later calls find it again by object name. An event
 * filter moves the button back into place each time the row is resized.
 */
#include "ui/newproject/ProjectsTableViewController.h"

#include <QEvent>

#include "ui/BoilerplateTableCellView.h"
#include "ui/RowIconButtonCells.h"
#include "ui/support/Localized.h"

namespace vantrel {
namespace {

// The delete button of a published row: a child of the row view, left of its download button.
class DeleteButtonPlacer : public QObject {
public:
    // Parenting the placer to the row means Qt deletes it along with the row.
    DeleteButtonPlacer(BoilerplateTableCellView* row, QWidget* button) : QObject(row), row_(row), button_(button) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Returning false lets the resize event still reach the row itself.
        if (watched == row_ && event->type() == QEvent::Resize) place();
        return false;
    }
    // x is the row width minus two button widths minus 20. For example, a 600-wide row with
    // 110-wide buttons gives 600 − 220 − 20 = 360, at y 15.
    void place() { button_->move(row_->width() - 2 * button_->width() - 20, 15); }

private:
    BoilerplateTableCellView* row_;
    QWidget* button_;
};

RemoveRecentButtonCell* deleteButtonOf(BoilerplateTableCellView* row) {
    // Looking the button up by name lets repeated calls for the same row view add no second
    // button, filter or connection.
    if (auto* existing = row->findChild<RemoveRecentButtonCell*>("deletePublishedButton")) return existing;
    auto* button = new RemoveRecentButtonCell(localized("Delete"), row);
    button->setObjectName("deletePublishedButton");
    button->resize(110, 32);
    // With `row` as the context object, the connection ends when the row is destroyed.
    QObject::connect(button, &QAbstractButton::clicked, row, [row] { row->deletePublishedClick(); });
    auto* placer = new DeleteButtonPlacer(row, button);
    row->installEventFilter(placer);
    // The button is placed once now, since the row may already have its final size and never send
    // a resize.
    placer->place();
    return button;
}

}  // namespace

RowText ProjectsTableViewController::workOutAttributedString(const RecentProject& p) {
    return RecentTableViewController::workOutAttributedString(p);
}

QWidget* ProjectsTableViewController::viewForRow(TableView& table, int row) {
    // A row index outside `projects_` gets no view.
    if (row < 0 || row >= static_cast<int>(projects_.size())) return nullptr;
    const RecentProject& p = projects_[static_cast<size_t>(row)];
    auto* view = rowView(table);
    view->titleAndBody()->setRowText(workOutAttributedString(p));
    view->setRowId(p.filepath);
    view->setBoilerplateId(p.pId);
    view->setRowType("published");
    view->downloadButton()->show();
    deleteButtonOf(view)->show();
    return view;
}

qreal ProjectsTableViewController::heightOfRow(TableView& table, int row) {
    // A row index outside `projects_` gets the fixed height of 135.
    if (row < 0 || row >= static_cast<int>(projects_.size())) return 135;
    return RecentTableViewController::heightOf(projects_[static_cast<size_t>(row)], table.rowWidth());
}

}  // namespace vantrel
