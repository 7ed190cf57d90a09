/*
 * Fills and sizes the dashboard's list rows. Each controller turns one item into a RowText, puts
 * it in a reused or new BoilerplateTableCellView stamped with a row type and id, and gets the row
 * height by measuring the same text at the table width minus a margin. Errors and to-dos come from
 * shared lists set on the controller. Devices and activities are read from the ports on each call,
 * tools are a fixed list built by loadTools, and recent projects are built by loadRecentProjects
 * from each folder's settings file. The text is rebuilt for every view and height request, so the
 * two stay in step.
 */
#include "ui/ListControllers.h"

#include <algorithm>
#include <filesystem>

#include <QDateTime>
#include <QFileInfo>
#include <QImageReader>
#include <QLocale>
#include <QTimeZone>

#include "core/Activity.h"
#include "core/CaseInsensitive.h"
#include "core/Device.h"
#include "core/Json.h"
#include "core/SettingsKeys.h"
#include "core/Utilities.h"
#include "ui/BoilerplateTableCellView.h"
#include "ui/Colours.h"
#include "ui/RowIconButtonCells.h"
#include "ui/WorkingViewPorts.h"
#include "ui/support/AppImages.h"
#include "ui/support/Fonts.h"
#include "ui/support/ImageView.h"

namespace vantrel {
namespace fs = std::filesystem;
namespace {

QString q(const std::string& s) { return RowText::fromUtf8(s); }

// breakIsTitle only decides which run carries the line break, the bold 14 title or the 13 body;
// the visible words are the same.
RowText titleAndBody(const QString& title, const QString& body, bool breakIsTitle) {
    RowText t;
    if (breakIsTitle) {
        t.add(title + "\n", helveticaBold(14), Colours::boilerplateTitle());
        t.add(body, helvetica(13), Colours::boilerplateBody());
    } else {
        t.add(title, helveticaBold(14), Colours::boilerplateTitle());
        t.add("\n" + body, helvetica(13), Colours::boilerplateBody());
    }
    return t;
}

// The picture of a recent project: its "package.png" read scaled, or the placeholder.
QImage recentPicture(const std::string& path) {
    // An empty path, meaning the project has no package.png, goes straight to the placeholder.
    if (!path.empty()) {
        const QFileInfo info(q(path));
        // Files larger than kLargestPicture (8 MiB) and non-files are not decoded.
        if (info.isFile() && info.size() <= RecentTableViewController::kLargestPicture) {
            QImageReader reader(q(path));
            const QSize size = reader.size();
            if (size.isValid() && size.width() > 0 && size.height() > 0) {
                // The image is decoded already scaled into a box twice the thumbnail side, keeping
                // its aspect. For example, a 2:1 picture comes out 2·side wide and side tall.
                reader.setScaledSize(size.scaled(2 * BoilerplateTableCellView::kThumbnailSide,
                                                 2 * BoilerplateTableCellView::kThumbnailSide, Qt::KeepAspectRatio));
                QImage image = reader.read();
                // A failed decode falls through to the placeholder as well.
                if (!image.isNull()) return image;
            }
        }
    }
    return AppImages::named("recent-placeholder");
}

}  // namespace

// Trailing slashes are stripped, but a lone "/" is kept. So "/" gives "/", "" gives "", and "name"
// without a slash gives itself.
std::string lastPathComponent(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const auto slash = p.rfind('/');
    return slash == std::string::npos || p.size() == 1 ? p : p.substr(slash + 1);
}

BoilerplateTableCellView* RowSource::rowView(TableView& table) {
    // qobject_cast yields null for a missing view or one of another class, and a new view is made
    // then.
    auto* view = qobject_cast<BoilerplateTableCellView*>(table.dequeueReusableView());
    if (!view) view = new BoilerplateTableCellView(ports_);
    // Every view, whether reused or new, is reset before a controller fills it.
    view->reset();
    return view;
}

// ---- Issues and to-dos -------------------------------------------------------------------------

RowText ErrorTableViewController::workOutAttributedString(const CompileResult& r) {
    const QString message = RowText::flatten(q(r.exception));
    // The import path wins over the file path, and a non-empty title replaces both.
    QString title = q(lastPathComponent(!r.importFilePath.empty() ? r.importFilePath : r.filePath));
    if (!r.title.empty()) title = q(r.title);
    return titleAndBody(title, message, true);
}

QWidget* ErrorTableViewController::viewForRow(TableView& table, int row) {
    if (row < 0 || row >= static_cast<int>(errors_->size())) return nullptr;
    const auto& r = (*errors_)[static_cast<size_t>(row)];
    auto* view = rowView(table);
    view->titleAndBody()->setRowText(workOutAttributedString(r));
    view->setRowType("error");
    // The row id prefers the click-through path and falls back to the file.
    view->setRowId(!r.clickThruFilePath.empty() ? r.clickThruFilePath : r.filePath);
    return view;
}

qreal ErrorTableViewController::heightOfRow(TableView& table, int row) {
    // Rows out of range get height 0 here, unlike the 110 or 135 used by the other lists.
    if (row < 0 || row >= static_cast<int>(errors_->size())) return 0;
    // For example, at table width 500 the text is measured at 400; a measure of 40 gives 90.
    return workOutAttributedString((*errors_)[static_cast<size_t>(row)]).measure(table.rowWidth() - 100) + 50;
}

RowText TodoTableViewController::workOutAttributedString(const ToDo& todo) {
    // For to-dos the break goes with the body run (breakIsTitle is false).
    return titleAndBody(q(lastPathComponent(todo.file)), RowText::flatten(q(todo.message)), false);
}

QWidget* TodoTableViewController::viewForRow(TableView& table, int row) {
    if (row < 0 || row >= static_cast<int>(todos_->size())) return nullptr;
    const auto& t = (*todos_)[static_cast<size_t>(row)];
    auto* view = rowView(table);
    view->titleAndBody()->setRowText(workOutAttributedString(t));
    view->setRowType("todo");
    view->setRowId(t.file);
    return view;
}

qreal TodoTableViewController::heightOfRow(TableView& table, int row) {
    if (row < 0 || row >= static_cast<int>(todos_->size())) return 0;
    return workOutAttributedString((*todos_)[static_cast<size_t>(row)]).measure(table.rowWidth() - 100) + 50;
}

// ---- Devices and activities --------------------------------------------------------------------

RowText DevicesTableViewController::workOutAttributedString(const Device& d) {
    RowText t;
    const QFont font = helvetica(13);
    // The lines point into the Device, so no field is copied, and they appear in this fixed order.
    const std::pair<const char*, const std::string*> lines[] = {
        {"Device: ", &d.deviceType()}, {"UserAgent: ", &d.ua()}, {"OS: ", &d.os()},
        {"Screen: ", &d.screen()},     {"Window: ", &d.window()}};
    bool first = true;
    for (const auto& [label, value] : lines) {
        // A line break goes before each line but the first, so the text has no trailing newline.
        if (!first) t.add("\n", font, Colours::boilerplateBody(), 2);
        first = false;
        t.add(label, font, Colours::boilerplateBody(), 2);
        t.add(RowText::flatten(q(*value)), font, Colours::boilerplateTitle(), 2);
    }
    return t;
}

int DevicesTableViewController::numberOfRowsInTableView(TableView&) {
    // A null device list counts as zero rows.
    auto devices = ports_.devices();
    return devices ? static_cast<int>(devices->size()) : 0;
}

QWidget* DevicesTableViewController::viewForRow(TableView& table, int row) {
    auto devices = ports_.devices();
    if (!devices || row < 0 || row >= static_cast<int>(devices->size())) return nullptr;
    // The row number is walked through the container's own order with std::next, one step per row.
    const Device& d = std::next(devices->begin(), row)->second;
    auto* view = rowView(table);
    view->titleAndBody()->setRowText(workOutAttributedString(d));
    view->setRowType("devices");
    view->setRowId(d.sessionId());
    view->thumbnail()->setImage(AppImages::named(d.image()));
    return view;
}

qreal DevicesTableViewController::heightOfRow(TableView& table, int row) {
    auto devices = ports_.devices();
    if (!devices || devices->empty()) return 110;
    if (row < 0 || row >= static_cast<int>(devices->size())) return 110;
    const qreal m = workOutAttributedString(std::next(devices->begin(), row)->second).measure(table.rowWidth() - 220);
    // Short text is counted as 60, so a device row is at least 110. For example, m = 30 gives 110
    // and m = 80 gives 130.
    return std::max<qreal>(m, 60) + 50;
}

RowText ActivitiesTableViewController::workOutAttributedString(const Activity& a) {
    // The time point is cut to whole milliseconds since the epoch and shown in the system zone.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(a.when().time_since_epoch()).count();
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::systemTimeZone());
    RowText t;
    t.add(QLocale::system().toString(when, "dd MMM yyyy HH:mm") + "\n", helvetica(13), Colours::boilerplateBody());
    t.add(RowText::flatten(q(a.message())), helvetica(13), Colours::boilerplateTitle());
    return t;
}

int ActivitiesTableViewController::numberOfRowsInTableView(TableView&) {
    auto list = ports_.activities();
    return list ? static_cast<int>(list->size()) : 0;
}

QWidget* ActivitiesTableViewController::viewForRow(TableView& table, int row) {
    auto list = ports_.activities();
    if (!list || row < 0 || row >= static_cast<int>(list->size())) return nullptr;
    auto* view = rowView(table);
    view->titleAndBody()->setRowText(workOutAttributedString((*list)[static_cast<size_t>(row)]));
    view->setRowType("activities");
    return view;
}

qreal ActivitiesTableViewController::heightOfRow(TableView& table, int row) {
    auto list = ports_.activities();
    if (!list || list->empty()) return 90;
    if (row < 0 || row >= static_cast<int>(list->size())) return 90;
    const qreal m = workOutAttributedString((*list)[static_cast<size_t>(row)]).measure(table.rowWidth() - 220);
    // Activity rows are at least 90 tall: m = 20 gives 90 and m = 100 gives 130.
    return std::max<qreal>(m, 60) + 30;
}

// ---- Tools and recent projects -----------------------------------------------------------------

void ToolsTableViewController::loadTools() {
    // The last field is availableInSimpleMode; only the FTP tool has it set.
    tools_ = {
        {"exportHtml", "Convert to HTML", "Export your project to static HTML", "convert@2x", false},
        {"FTP", "FTP", "Have your own hosting? FTP your Vantrel (static) or Simple Mode project.", "ftp", true},
        {"github", "GitHub Pages", "Publish your Vantrel project (static) to GitHub pages.", "github", false},
        {"s3", "Amazon S3", "Publish your Vantrel project (static) to Amazon S3.", "amazon", false},
    };
}

RowText ToolsTableViewController::workOutAttributedString(const Tool& tool) {
    return titleAndBody(q(tool.title), RowText::flatten(q(tool.desc)), true);
}

QWidget* ToolsTableViewController::viewForRow(TableView& table, int row) {
    if (row < 0 || row >= static_cast<int>(tools_.size())) return nullptr;
    const Tool& tool = tools_[static_cast<size_t>(row)];
    auto* view = rowView(table);
    view->titleAndBody()->setRowText(workOutAttributedString(tool));
    view->setRowType("tools");
    view->setRowId(tool.name);
    view->setAvailableInSimpleMode(tool.availableInSimpleMode);
    view->thumbnail()->setImage(AppImages::named(tool.imagePath));
    return view;
}

qreal ToolsTableViewController::heightOfRow(TableView& table, int row) {
    if (row < 0 || row >= static_cast<int>(tools_.size())) return 110;
    const qreal m = workOutAttributedString(tools_[static_cast<size_t>(row)]).measure(table.rowWidth() - 220);
    // For example, m = 40 gives 110 and m = 90 gives 140.
    return m > 60 ? m + 50 : 110;
}

void RecentTableViewController::loadRecentProjects() {
    recents_.clear();
    // Projects keep the order in which the ports list the recent folders.
    for (const auto& folder : ports_.recentDocuments()) {
        const fs::path settings = fs::path(folder) / "vantrel.json";
        std::error_code ec;
        // The error_code overloads make filesystem failures skip the folder rather than throw.
        if (!fs::is_regular_file(settings, ec)) continue;
        // A settings file past the limit is not read: it names no project here.
        const auto text = Utilities::stringWithContentsOfFile(settings, settings_key::kLargestFile);
        // An unreadable settings file is skipped the same way as one that is too large.
        if (!text) continue;
        const auto parsed = json::parse(*text);
        // A parse failure or non-object JSON leaves the folder out.
        if (!parsed || !parsed.value->is_object()) continue;
        const ordered_json* name = objectForCaseInsensitiveKey(*parsed.value, "projectName");
        // A missing, non-string or empty name leaves the folder out.
        if (!name || !name->is_string() || name->get<std::string>().empty()) continue;
        RecentProject p;
        p.filepath = folder;
        p.projectName = name->get<std::string>();
        const ordered_json* desc = objectForCaseInsensitiveKey(*parsed.value, "projectDescription");
        // The description is optional and stays empty when it is absent or not a string.
        if (desc && desc->is_string()) p.projectDesc = desc->get<std::string>();
        const fs::path picture = fs::path(folder) / "package.png";
        // Only existence is checked here; recentPicture decides later whether the picture can be
        // used.
        if (fs::exists(picture, ec)) p.imagePath = picture.string();
        recents_.push_back(std::move(p));
    }
}

RowText RecentTableViewController::workOutAttributedString(const RecentProject& p) {
    return titleAndBody(q(p.projectName), RowText::flatten(q(p.projectDesc)), true);
}

QWidget* RecentTableViewController::viewForRow(TableView& table, int row) {
    if (row < 0 || row >= static_cast<int>(recents_.size())) return nullptr;
    const RecentProject& p = recents_[static_cast<size_t>(row)];
    auto* view = rowView(table);
    view->titleAndBody()->setRowText(workOutAttributedString(p));
    view->setRowType("recent");
    view->setRowId(p.filepath);
    // The picture is read from disk each time a row view is built.
    view->thumbnail()->setImage(recentPicture(p.imagePath));
    view->removeRecentButton()->show();
    return view;
}

qreal RecentTableViewController::heightOf(const RecentProject& project, qreal width) {
    const qreal m = workOutAttributedString(project).measure(width - 220);
    // For example, m = 100 gives 175, and any m up to 60 gives 135.
    return m > 60 ? m + 75 : 135;
}

qreal RecentTableViewController::heightOfRow(TableView& table, int row) {
    // Rows out of range get the same 135 as a short project.
    if (row < 0 || row >= static_cast<int>(recents_.size())) return 135;
    return heightOf(recents_[static_cast<size_t>(row)], table.rowWidth());
}

}  // namespace vantrel
