#pragma once
// A list of rows of varying height in a scroll area. The data source gives the row count, each
// row's height and each row's view. `reloadData` measures the rows in view and the first
// `kRowsAtOnce` rows at once, then the others in order over later turns of the main loop, each
// turn stopping after `kTurnMs`: a list of thousands of rows is measured over several turns, and
// the window answers in between. A row not measured yet
// counts with the mean height of the rows measured so far. The visible rows are measured again
// at `noteHeightOfVisibleRowsChanged` (the width changed). Row views exist only for the rows in
// view and a screen either side; views that scroll away are kept for reuse
// (`dequeueReusableView`). The list is opaque, in the window colour of its palette. Main thread only.
#include <vector>

#include <QPointer>
#include <QScrollArea>

namespace vantrel {

class TableView;

class TableDataSource {
public:
    virtual ~TableDataSource() = default;
    virtual int numberOfRowsInTableView(TableView& table) = 0;
    // The view of `row` (a reused one from `table.dequeueReusableView()` or a new one), or null
    // for no view.
    virtual QWidget* viewForRow(TableView& table, int row) = 0;
    virtual qreal heightOfRow(TableView& table, int row) = 0;
};

class TableView : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int kRowsAtOnce = 20;
    static constexpr qint64 kTurnMs = 20;
    explicit TableView(QWidget* parent = nullptr);

    void setDataSource(TableDataSource* source) { source_ = source; }
    void reloadData();
    void noteHeightOfVisibleRowsChanged();
    // The width rows are measured against.
    qreal rowWidth() const;
    int numberOfRows() const { return static_cast<int>(heights_.size()); }
    qreal rowHeight(int row) const { return heights_.at(static_cast<size_t>(row)); }
    // The view shown for `row`, or null when it has none (out of view, or the source gave none).
    QWidget* viewAtRow(int row) const;
    // A view that scrolled away, or null.
    QWidget* dequeueReusableView();
    // Rows in view (first, one past the last).
    std::pair<int, int> visibleRows() const;
    // Whether every row has been measured since the last `reloadData`.
    bool allRowsMeasured() const { return unmeasured_ == 0; }

Q_SIGNALS:
    // The visible part moved or changed size (paging).
    void boundsChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void layoutRows(bool measureVisible);
    // Measures the rows in view and then the next rows in order for one turn, and schedules the
    // next turn while rows are left.
    void measureSome();
    void measureRow(int row);
    void placeViews();
    qreal rowTop(int row) const;

    TableDataSource* source_ = nullptr;
    QWidget* content_;
    std::vector<qreal> heights_;
    std::vector<char> measured_;  // per row, since the last reload
    int unmeasured_ = 0;
    int nextToMeasure_ = 0;         // rows before it are all measured
    qreal measuredTotal_ = 0;       // of the rows measured since the reload
    qreal estimate_ = 60;           // the height of a row not measured yet
    unsigned reloads_ = 0;          // a later turn of an earlier reload measures nothing
    std::vector<QPointer<QWidget>> views_;  // per row, null when none
    std::vector<QPointer<QWidget>> reusable_;
    int lastWidth_ = -1;
};

}  // namespace vantrel
