#pragma once
// The one row view of every list: a text (bold title line and body), a picture, and on some
// rows small buttons (remove a recent project; download, delete or favourite on the new-project
// screen's lists). The list's data source fills the row and stamps its type and id; a press
// anywhere on the row is dispatched by type:
//
// | rowType      | rowId                  | press                                                     |
// | "recent"     | project folder         | droppedFolder                                             |
// | "published"  | published address      | opened in the browser, http(s) only                       |
// | "tools"      | tool name              | actionTheTool (type "vantrel", or "simple" with the tool  |
// |              |                        | available there), else the "Sorry..." notification        |
// | "error","todo"| file to open          | the editor, for an existing absolute regular file that is |
// |              |                        | not executable and not a ".desktop" entry; else a log line|
// | "devices"    | session id             | the inspector page on remoteDebugPort, else deviceWarning |
// | "activities" | none                   | nothing                                                   |
// | other/none   | boilerplate address    | chooseBoilerplate(rowId, boilerplateId)                   |
//
// Texts are plain. Main thread only.
#include <string>

#include <QWidget>

#include "ui/support/RowText.h"

namespace vantrel {

class DownloadButtonCell;
class FavouriteButtonCell;
class ImageView;
class RemoveRecentButtonCell;
class WorkingViewPorts;

// The row's text, drawn from its document; it takes no mouse events (the row does).
class RowTextView : public QWidget {
    Q_OBJECT
public:
    explicit RowTextView(QWidget* parent = nullptr);
    void setRowText(const RowText& text);
    QString text() const { return text_.plain(); }
    const RowText& rowText() const { return text_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    RowText text_;
};

class BoilerplateTableCellView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kThumbnailSide = 60;

    explicit BoilerplateTableCellView(WorkingViewPorts& ports, QWidget* parent = nullptr);

    RowTextView* titleAndBody() const { return titleAndBody_; }
    ImageView* thumbnail() const { return thumbnail_; }
    QWidget* favouriteBox() const { return favouriteBox_; }
    FavouriteButtonCell* favouriteButton() const { return favouriteButton_; }
    DownloadButtonCell* downloadButton() const { return downloadButton_; }
    RemoveRecentButtonCell* removeRecentButton() const { return removeRecentButton_; }

    const std::string& rowId() const { return rowId_; }
    void setRowId(std::string v) { rowId_ = std::move(v); }
    const std::string& rowType() const { return rowType_; }
    void setRowType(std::string v) { rowType_ = std::move(v); }
    const std::string& boilerplateId() const { return boilerplateId_; }
    void setBoilerplateId(std::string v) { boilerplateId_ = std::move(v); }
    bool fav() const { return fav_; }
    void setFav(bool v) { fav_ = v; }
    bool availableInSimpleMode() const { return availableInSimpleMode_; }
    void setAvailableInSimpleMode(bool v) { availableInSimpleMode_ = v; }

    // Back to a blank row (a reused view), buttons hidden.
    void reset();

    // The press dispatch (also what a mouse press runs).
    void mouseDown();
    // 0 × 0 is ignored; any other size is taken.
    void setFrameSize(const QSize& size);

    void removeRecentClick();
    void downloadClick();
    void deletePublishedClick();
    void favouriteClick();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    void openFile() const;
    void place();

    WorkingViewPorts& ports_;
    RowTextView* titleAndBody_;
    ImageView* thumbnail_;
    QWidget* favouriteBox_;
    FavouriteButtonCell* favouriteButton_;
    DownloadButtonCell* downloadButton_;
    RemoveRecentButtonCell* removeRecentButton_;
    std::string rowId_, rowType_, boilerplateId_;
    bool fav_ = false;
    bool availableInSimpleMode_ = false;
};

}  // namespace vantrel
