#pragma once
// A list of rows of varying height in a scroll area. The data source gives the row count, each
// row's height at a width and each row's view.
//
// Heights depend on the width the rows are shown at (the viewport's). Each row keeps the width
// its height was measured at; a row is measured again whenever it is in view and its height is
// not of the current width, so every row on screen has the height of the width it is shown at:
// after a reload, when the list is first shown (a list reloaded while hidden was measured at a
// viewport not laid out yet), after a width change (the window, or the scroll bar coming or
// going) and when it scrolls into view.
//
// Rows out of view are measured over later turns of the main loop: `reloadData` measures the
// rows in view and the first `kRowsAtOnce` rows at once, then the others in order, each turn
// stopping after `kTurnMs`; a width change starts the turns again for the rows measured at
// another width. A list of thousands of rows is so measured over several turns, and the window
// answers in between. Until a row is measured, it counts with its height at the width it was
// last measured at, or (never measured) with the mean height of the rows measured so far; as
// rows are measured the scroll range follows, and the first row in view stays where it is.
// `noteHeightOfVisibleRowsChanged` measures the rows in view again whatever their width (their
// text changed).
//
// Row views exist only for the rows in view and a screen either side; views that scroll away
// are kept for reuse (`dequeueReusableView`). The list is opaque, in the window colour of its
// palette. Main thread only.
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
    // The height of `row` at `table.rowWidth()`.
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
    // Whether every row has been measured at the current width.
    bool allRowsMeasured() const { return unmeasured_ == 0; }

Q_SIGNALS:
    // The visible part moved or changed size (paging).
    void boundsChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    static constexpr int kNever = -1;  // a row never measured since the reload
    static constexpr int kStale = -2;  // a row measured, but its text changed since

    // Takes the viewport's width as the width rows are measured at; on a change the rows are
    // measured again (those in view at once, the others over turns).
    void followWidth();
    // One turn of measuring rows in order (at least `kRowsAtOnce` of them), then the layout;
    // the next turn is scheduled while rows are left.
    void measureTurn();
    void scheduleTurn();
    // Measures `row` at the current width unless it was; true when it was measured now.
    bool measureRow(int row);
    // Measures the rows in view until every row in view has the current width's height, keeps
    // the first row in view in its place, sizes the content and places the views.
    struct Anchor {
        int row = 0;
        qreal offset = 0;  // of the viewport's top below the row's top
    };
    Anchor anchor() const;
    void layoutRows();
    void layoutRows(Anchor keep);
    void sizeContent();
    void placeViews();
    qreal rowTop(int row) const;

    TableDataSource* source_ = nullptr;
    QWidget* content_;
    std::vector<qreal> heights_;
    std::vector<int> measuredAt_;   // per row: the width its height is of, or kNever / kStale
    int width_ = -1;                // the width rows are measured at now
    int unmeasured_ = 0;            // rows whose height is not of `width_`
    int nextToMeasure_ = 0;         // rows before it are all measured at `width_`
    qreal measuredTotal_ = 0;       // of the rows measured since the reload, at any width
    int measuredCount_ = 0;
    qreal estimate_ = 60;           // the height of a row never measured
    unsigned turns_ = 0;            // a turn scheduled before a reload or a width change does nothing
    bool turnScheduled_ = false;
    bool inLayout_ = false;
    bool relayout_ = false;         // the viewport changed during a layout
    std::vector<QPointer<QWidget>> views_;  // per row, null when none
    std::vector<QPointer<QWidget>> reusable_;
};

}  // namespace vantrel
