/*
 * Builds the "Simple Mode" form of the new-project flow: a server address field and three
 * read-only folder fields. Clicking a folder field opens a folder panel and shows the choice
 * relative to the project working directory. Continue passes the four texts exactly as shown to
 * setupSimpleConfig. Cancel removes the working directory and starts things up again, and the
 * third button opens the help page. wakeUp sets each folder field's panel explanation and its
 * out-of-project message. The layout is recomputed on every resize.
 */
#include "ui/dialogs/SimpleDialogViewController.h"

#include <filesystem>

#include <QLabel>
#include <QMouseEvent>

#include "platform/Panels.h"
#include "platform/Sheets.h"
#include "ui/ColouredButtonCell.h"
#include "ui/Colours.h"
#include "ui/newproject/NewProjectPorts.h"
#include "ui/support/Fonts.h"
#include "ui/support/Localized.h"

namespace vantrel {
namespace fs = std::filesystem;
namespace {

// The text shown when the chosen folder is not the project folder or inside it.
constexpr const char* kOutside = "Please only select folders within your project directory!";

// Plain text format keeps the translated text from being read as rich text.
QLabel* label(const char* text, QWidget* parent) {
    auto* l = new QLabel(localized(text), parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(helvetica(13));
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, Colours::boilerplateTitle());
    l->setPalette(p);
    return l;
}

// The canonical form of an existing folder (symlinks resolved), or nothing.
std::optional<fs::path> canonicalFolder(const std::string& path) {
    // An empty path gives nothing without touching the file system. A path canonical cannot
    // resolve, such as a missing folder, also gives nothing.
    if (path.empty()) return std::nullopt;
    std::error_code ec;
    fs::path c = fs::canonical(path, ec);
    if (ec) return std::nullopt;
    return c;
}

}  // namespace

// Read-only with no focus, the field behaves as a button that opens the folder panel.
FileChooserTextField::FileChooserTextField(NewProjectPorts& ports, QWidget* parent) : QLineEdit(parent), ports_(ports) {
    setReadOnly(true);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

// The comparison goes component by component, not by string prefix. Example: project /work/site
// with chosen /work/site/css/out gives "css/out". Chosen /work/site2 fails at "site2" ≠ "site" and
// gives nothing. The project folder itself gives "/". Both paths are resolved first, so a
// symlinked route to the same folder still matches.
std::optional<std::string> FileChooserTextField::relativeFolder(const std::string& project, const std::string& chosen) {
    const auto root = canonicalFolder(project);
    const auto folder = canonicalFolder(chosen);
    if (!root || !folder) return std::nullopt;
    if (*folder == *root) return std::string("/");
    // On a component boundary: every component of the project folder leads the chosen one.
    auto r = root->begin(), f = folder->begin();
    for (; r != root->end(); ++r, ++f)
        if (f == folder->end() || *r != *f) return std::nullopt;
    fs::path rest;
    for (; f != folder->end(); ++f) rest /= *f;
    if (rest.empty()) return std::string("/");
    return rest.string();
}

// The panel opens at the project folder. An empty choice (the panel was cancelled) leaves the text
// as it was. A folder outside the project shows the warning sheet and also leaves the text
// unchanged. With no working directory, every choice ends in the warning.
void FileChooserTextField::mouseDown() {
    const std::string project = ports_.workingDirectory().value_or("");
    const std::string chosen = ports_.panels().runDirectoryPanel(window(), explanation, project);
    if (!chosen.empty()) {
        if (auto shown = relativeFolder(project, chosen)) {
            setText(QString::fromStdString(*shown));
        } else {
            ports_.sheets().show(Sheet{localized("Warning").toStdString(), errorMessage, {localized("OK").toStdString()},
                                       {}});  // its end does nothing (alertDidHidden)
        }
    }
    // No field stays in editing.
    if (QWidget* focused = window() ? window()->focusWidget() : nullptr) focused->clearFocus();
}

// Only the left button opens the panel; other buttons get QLineEdit's default handling.
void FileChooserTextField::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        event->accept();
        mouseDown();
        return;
    }
    QLineEdit::mousePressEvent(event);
}

// Focus is dropped as soon as it arrives, so the field never enters editing.
void FileChooserTextField::focusInEvent(QFocusEvent*) { clearFocus(); }

SimpleDialogViewController::SimpleDialogViewController(NewProjectPorts& ports, QWidget* parent)
    : ScreenView(parent), ports_(ports) {
    setObjectName("SimpleDialogViewController");
    buildView();
}

void SimpleDialogViewController::buildView() {
    // With auto-fill on, the palette's white Window colour paints the background.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    heading_ = new QLabel(localized("Simple Mode"), this);
    heading_->setTextFormat(Qt::PlainText);
    heading_->setFont(helveticaBold(20));
    hostnameLabel_ = label("Partner server address (e.g. localhost:8080)", this);
    prelocationLabel_ = label("Folder to preprocess and minify", this);
    styleLabel_ = label("Output folder for preprocessed styles", this);
    scriptLabel_ = label("Output folder for preprocessed scripts", this);
    hostname_ = new QLineEdit(this);
    hostname_->setObjectName("hostname");
    prelocationChooser_ = new FileChooserTextField(ports_, this);
    prelocationChooser_->setObjectName("prelocationChooser");
    styleChooser_ = new FileChooserTextField(ports_, this);
    styleChooser_->setObjectName("styleChooser");
    scriptChooser_ = new FileChooserTextField(ports_, this);
    scriptChooser_->setObjectName("scriptChooser");
    simpleContinueCell_ = new ColouredButtonCell(localized("Continue"), this);
    simpleContinueCell_->setObjectName("simpleContinueCell");
    simpleTellMeMoreCell_ = new ColouredButtonCell(localized("Tell me more"), this);
    simpleTellMeMoreCell_->setObjectName("simpleTellMeMoreCell");
    simpleCancelCell_ = new ColouredButtonCell(localized("Cancel"), this);
    simpleCancelCell_->setObjectName("simpleCancelCell");
    connect(simpleContinueCell_, &QAbstractButton::clicked, this, [this] { simpleContinue(); });
    connect(simpleTellMeMoreCell_, &QAbstractButton::clicked, this, [this] { simpleTellMeMore(); });
    connect(simpleCancelCell_, &QAbstractButton::clicked, this, [this] { simpleCancel(); });
}

void SimpleDialogViewController::resizeEvent(QResizeEvent* event) {
    ScreenView::resizeEvent(event);
    // The width is width() − 120, kept between 200 and 520. Example: 700 wide gives 580, clamped
    // to 520; 300 wide gives 180, raised to 200.
    const int x = 60, w = std::max(200, std::min(520, width() - 120));
    heading_->setGeometry(x, 30, w, 30);
    int y = 80;
    const std::pair<QLabel*, QWidget*> rows[] = {{hostnameLabel_, hostname_},
                                                 {prelocationLabel_, prelocationChooser_},
                                                 {styleLabel_, styleChooser_},
                                                 {scriptLabel_, scriptChooser_}};
    // Rows are 64 apart from y 80, so labels sit at 80, 144, 208 and 272 and y ends at 336. The
    // 150-wide buttons then go at y 346, at x 60, 225 and 390 (15 apart).
    for (const auto& [l, field] : rows) {
        l->setGeometry(x, y, w, 20);
        field->setGeometry(x, y + 22, w, 28);
        y += 64;
    }
    simpleContinueCell_->setGeometry(x, y + 10, 150, 40);
    simpleTellMeMoreCell_->setGeometry(x + 165, y + 10, 150, 40);
    simpleCancelCell_->setGeometry(x + 330, y + 10, 150, 40);
}

void SimpleDialogViewController::wakeUp() {
    simpleContinueCell_->setStandardBackground(Colours::blueButton());
    simpleContinueCell_->setRollover(Colours::blueButtonRollover());
    simpleContinueCell_->setClick(Colours::blueButtonClick());
    simpleTellMeMoreCell_->setStandardBackground(Colours::darkGreyButton());
    simpleTellMeMoreCell_->setRollover(Colours::darkGreyButtonRollover());
    simpleTellMeMoreCell_->setClick(Colours::darkGreyButtonClick());
    simpleCancelCell_->setStandardBackground(Colours::greenButton());
    simpleCancelCell_->setRollover(Colours::greenButtonRollover());
    simpleCancelCell_->setClick(Colours::greenButtonClick());

    // The explanations and messages are localized again on each wake-up.
    prelocationChooser_->explanation =
        localized("Please select the directory location that Vantrel should handle preprocessing, minification, etc")
            .toStdString();
    scriptChooser_->explanation =
        localized("Please select the directory location(s) that Vantrel should output preprocessed scripts").toStdString();
    styleChooser_->explanation =
        localized("Please select the directory location(s) that Vantrel should output preprocessed styles").toStdString();
    for (FileChooserTextField* f : {prelocationChooser_, scriptChooser_, styleChooser_})
        f->errorMessage = localized(kOutside).toStdString();
}

// The texts go exactly as shown: "/" for the project folder, a relative path, or empty when no
// folder was chosen.
void SimpleDialogViewController::simpleContinue() {
    ports_.setupSimpleConfig(hostname_->text().toStdString(), prelocationChooser_->text().toStdString(),
                             styleChooser_->text().toStdString(), scriptChooser_->text().toStdString());
}

void SimpleDialogViewController::simpleCancel() {
    ports_.removeWorkingDirectory();
    ports_.startThingsUp();
}

// The help address gets the "/simple" page with the warn flag appended.
void SimpleDialogViewController::simpleTellMeMore() { ports_.openUrl(ports_.helpUrl() + "/simple?warn=true"); }

}  // namespace vantrel
