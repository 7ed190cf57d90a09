/*
 * Builds and runs the list row. The constructor makes the text, picture and three buttons as
 * children, wires each button's click to its handler and blanks the row. A resize lays the
 * children out, and a left press runs mouseDown, which dispatches on rowType through the shared
 * WorkingViewPorts. The click handlers post notifications through the same ports. favouriteClick
 * asks the server and posts its answer when the reply comes.
 */
#include "ui/BoilerplateTableCellView.h"

#include <filesystem>

#include <sys/stat.h>

#include <QMouseEvent>
#include <QPainter>
#include <QTextDocument>
#include <QUrl>

#include "core/ProjectType.h"
#include "core/Log.h"
#include "ui/Colours.h"
#include "ui/RowIconButtonCells.h"
#include "ui/WorkingViewPorts.h"
#include "ui/support/ImageView.h"
#include "ui/support/Localized.h"

namespace vantrel {
namespace {

// The layout offsets, in pixels from the row's left, right and top edges.
constexpr int kTextLeft = 90;     // the picture's column, then the text
constexpr int kTextRight = 10;
constexpr int kTop = 25;

// Gives the reply's "Status" as text whether it came as a string or an integer, so 200 and "200"
// both give "200". A missing, fractional, boolean or null status gives empty text, which never
// matches "200".
std::string statusText(const ordered_json& reply) {
    auto it = reply.find("Status");
    if (it == reply.end()) return {};
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number_integer()) return std::to_string(it->get<long long>());
    if (it->is_number_unsigned()) return std::to_string(it->get<unsigned long long>());
    return {};
}

}  // namespace

// Presses pass through the text to the row, so mouseDown runs wherever the row is clicked.
RowTextView::RowTextView(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

void RowTextView::setRowText(const RowText& text) {
    text_ = text;
    update();
}

void RowTextView::paintEvent(QPaintEvent*) {
    auto doc = text_.document();
    // The text width is set at each paint so the text wraps to the view's current width.
    doc->setTextWidth(width());
    QPainter p(this);
    doc->drawContents(&p, QRectF(rect()));
}

BoilerplateTableCellView::BoilerplateTableCellView(WorkingViewPorts& ports, QWidget* parent)
    : QWidget(parent), ports_(ports) {
    setObjectName("BoilerplateTableCellView");
    titleAndBody_ = new RowTextView(this);
    titleAndBody_->setObjectName("titleAndBody");
    thumbnail_ = new ImageView(this);
    thumbnail_->setObjectName("thumbnail");
    thumbnail_->setAttribute(Qt::WA_TransparentForMouseEvents);
    favouriteBox_ = new QWidget(this);
    favouriteBox_->setObjectName("favouriteBox");
    favouriteButton_ = new FavouriteButtonCell(localized("Favourite"), favouriteBox_);
    favouriteButton_->setObjectName("favouriteButton");
    favouriteButton_->resize(110, 32);
    downloadButton_ = new DownloadButtonCell(localized("Download"), this);
    downloadButton_->setObjectName("downloadButton");
    downloadButton_->resize(110, 32);
    removeRecentButton_ = new RemoveRecentButtonCell(localized("Remove"), this);
    removeRecentButton_->setObjectName("removeRecentButton");
    removeRecentButton_->resize(110, 32);
    connect(favouriteButton_, &QAbstractButton::clicked, this, [this] { favouriteClick(); });
    connect(downloadButton_, &QAbstractButton::clicked, this, [this] { downloadClick(); });
    connect(removeRecentButton_, &QAbstractButton::clicked, this, [this] { removeRecentClick(); });
    reset();
}

// After this, rowType is empty, so a press on an unrestamped row falls through to
// chooseBoilerplate with empty ids.
void BoilerplateTableCellView::reset() {
    titleAndBody_->setRowText({});
    thumbnail_->setImage({});
    favouriteBox_->hide();
    downloadButton_->hide();
    removeRecentButton_->hide();
    rowId_.clear();
    rowType_.clear();
    boilerplateId_.clear();
    fav_ = false;
    availableInSimpleMode_ = false;
}

void BoilerplateTableCellView::setFrameSize(const QSize& size) {
    // Only a size with both sides zero is skipped; 0 × 50 is still applied.
    if (size.width() == 0 && size.height() == 0) return;
    resize(size);
}

void BoilerplateTableCellView::place() {
    thumbnail_->setGeometry(15, kTop - 5, kThumbnailSide, kThumbnailSide);
    // With the row 500 wide and the remove button shown, the text gets 500 - 90 - 10 - 110 = 290;
    // without it, 400. Narrow rows clamp to 0 rather than a negative width.
    const int textWidth = std::max(0, width() - kTextLeft - kTextRight - (removeRecentButton_->isVisible() ? 110 : 0));
    titleAndBody_->setGeometry(kTextLeft, kTop - 5, textWidth, std::max(0, height() - kTop));
    // The remove and download buttons take the same spot, 10 from the right edge. The favourite
    // box, 110 wide at width - 120, also ends 10 from the right.
    removeRecentButton_->move(width() - removeRecentButton_->width() - 10, kTop - 10);
    downloadButton_->move(width() - downloadButton_->width() - 10, kTop - 10);
    favouriteBox_->setGeometry(width() - 120, kTop - 10, 110, 32);
}

void BoilerplateTableCellView::resizeEvent(QResizeEvent*) { place(); }

void BoilerplateTableCellView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(Colours::grey());
    // A one-pixel separator along the row's bottom edge.
    p.drawLine(0, height() - 1, width(), height() - 1);
}

void BoilerplateTableCellView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) mouseDown();
    // The base handler still runs after the dispatch.
    QWidget::mousePressEvent(event);
}

void BoilerplateTableCellView::mouseDown() {
    if (rowType_ == "recent") {
        ports_.droppedFolder(rowId_);
    } else if (rowType_ == "published") {
        // Parsed strictly. The address is opened only if it is valid, uses http or https in any
        // letter case and has a non-empty host; it is passed on fully encoded.
        const QUrl url(QString::fromStdString(rowId_), QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (url.isValid() && (scheme == "http" || scheme == "https") && !url.host().isEmpty())
            ports_.openUrl(url.toString(QUrl::FullyEncoded).toStdString());
        else
            logLine("a published project's address that is not http(s) was not opened");
    } else if (rowType_ == "tools") {
        const std::string type = ports_.config()->type;
        // Runs the tool when the project type is "vantrel", or a simple type and this row's tool
        // is available there; any other type gets the notification.
        if (type == "vantrel" || (isSimpleType(type) && availableInSimpleMode_))
            ports_.actionTheTool(rowId_);
        else
            ports_.showNotification("500", localized("Not supported in Simple Mode!").toStdString(),
                                    localized("Sorry...").toStdString(), 1);
    } else if (rowType_ == "error" || rowType_ == "todo") {
        openFile();
    } else if (rowType_ == "devices") {
        const auto config = ports_.config();
        const long long port = config->remoteDebugPort.value_or(0);
        if (port > 0) {
            // Percent-encoding keeps characters in the id from changing the meaning of the
            // fragment.
            const QByteArray id = QUrl::toPercentEncoding(QString::fromStdString(rowId_));
            ports_.openUrl("http://" + config->serverHostname.value_or("") + ":" + std::to_string(port) + "/client#" +
                           id.toStdString());
        } else {
            ports_.deviceWarning();
        }
    } else if (rowType_ == "activities") {
        // nothing
    } else {
        ports_.chooseBoilerplate(rowId_, boilerplateId_);
    }
}

void BoilerplateTableCellView::openFile() const {
    namespace fs = std::filesystem;
    const fs::path file(rowId_);
    struct stat st {};
    // Relative paths are refused before any stat. stat follows symbolic links, so a link to a
    // regular file passes.
    const bool regular = file.is_absolute() && ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (!regular) {
        logLine("no file to open for the row \"" + rowId_ + "\"");
        return;
    }
    // Any execute bit, for owner, group or others, refuses the file, as does the ".desktop"
    // extension.
    if ((st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0 || file.extension() == ".desktop") {
        logLine("not opening \"" + rowId_ + "\": an executable or a desktop entry");
        return;
    }
    ports_.openInEditor(file);
}

void BoilerplateTableCellView::removeRecentClick() {
    ports_.notifications().post(
        "removeRecent",
        {{"removeRecent", QUrl::fromLocalFile(QString::fromStdString(rowId_)).toString(QUrl::FullyEncoded).toStdString()}},
        this);
}

void BoilerplateTableCellView::downloadClick() {
    ports_.notifications().post("downloadProject", {{"downloadProject", boilerplateId_}}, this);
}

void BoilerplateTableCellView::deletePublishedClick() {
    ports_.notifications().post("deletePublished", {{"deletePublished", boilerplateId_}}, this);
}

void BoilerplateTableCellView::favouriteClick() {
    // With no boilerplate id, no request is sent.
    if (boilerplateId_.empty()) return;
    WorkingViewPorts* ports = &ports_;
    // The lambda holds a copy of the id, so a later reset or restamp of this row does not change
    // which id the answer is posted for.
    const std::string id = boilerplateId_;
    ports_.addRemoveFavourite(id, [ports, id](std::optional<ordered_json> reply, std::optional<std::string> error) {
        // Errors, missing or non-object replies, and any status other than "200" post nothing.
        if (error || !reply || !reply->is_object()) return;
        if (statusText(*reply) != "200") return;
        const auto message = json::stringAt(*reply, "Message");
        // Only the exact message "Favourited added" posts the "favourite" key. Any other or
        // missing message posts "unfavourite". Neither post names a sender.
        if (message && *message == "Favourited added") ports->notifications().post("favourite", {{"favourite", id}});
        else ports->notifications().post("favourite", {{"unfavourite", id}});
    });
}

}  // namespace vantrel
