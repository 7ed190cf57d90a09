#pragma once
// The simple-mode setup dialog, shown in the main window for a folder that holds files but no
// project settings: the partner server's address and three folders inside the project (the
// preprocessing folder, the style and script output folders). Continue hands the four texts on
// unaltered; cancel forgets the remembered folder and starts again (the new-project screen);
// "tell me more" opens the documentation's simple-mode page. Made anew at each showing.
//
// `FileChooserTextField` is a read-only field that never takes the caret: a press runs a modal
// folder panel that starts in the project folder. The chosen folder, canonicalised (symlinks
// resolved), must lie in the canonical project folder on a path-component boundary: the field
// shows "/" for the project folder itself, else the canonical remainder. Any other choice, and
// any choice while no project folder is remembered, gets the warning sheet; the text stays.
// Main thread only.
#include <optional>
#include <string>

#include <QLineEdit>

#include "ui/Screen.h"

class QLabel;

namespace vantrel {

class ColouredButtonCell;
class NewProjectPorts;

class FileChooserTextField : public QLineEdit {
    Q_OBJECT
public:
    FileChooserTextField(NewProjectPorts& ports, QWidget* parent = nullptr);

    std::string explanation;
    std::string errorMessage;

    // The folder choice a press runs.
    void mouseDown();
    // What the field shows for `chosen` in `project`, or nothing when it lies outside.
    static std::optional<std::string> relativeFolder(const std::string& project, const std::string& chosen);
    void alertDidHidden(int) {}

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    NewProjectPorts& ports_;
};

class SimpleDialogViewController : public ScreenView {
    Q_OBJECT
public:
    explicit SimpleDialogViewController(NewProjectPorts& ports, QWidget* parent = nullptr);

    void wakeUp() override;
    void simpleContinue();
    void simpleCancel();
    void simpleTellMeMore();

    QLineEdit* hostname() const { return hostname_; }
    FileChooserTextField* prelocationChooser() const { return prelocationChooser_; }
    FileChooserTextField* styleChooser() const { return styleChooser_; }
    FileChooserTextField* scriptChooser() const { return scriptChooser_; }
    ColouredButtonCell* simpleContinueCell() const { return simpleContinueCell_; }
    ColouredButtonCell* simpleTellMeMoreCell() const { return simpleTellMeMoreCell_; }
    ColouredButtonCell* simpleCancelCell() const { return simpleCancelCell_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildView();

    NewProjectPorts& ports_;
    QLabel* heading_ = nullptr;
    QLabel* hostnameLabel_ = nullptr;
    QLabel* prelocationLabel_ = nullptr;
    QLabel* styleLabel_ = nullptr;
    QLabel* scriptLabel_ = nullptr;
    QLineEdit* hostname_ = nullptr;
    FileChooserTextField* prelocationChooser_ = nullptr;
    FileChooserTextField* styleChooser_ = nullptr;
    FileChooserTextField* scriptChooser_ = nullptr;
    ColouredButtonCell* simpleContinueCell_ = nullptr;
    ColouredButtonCell* simpleTellMeMoreCell_ = nullptr;
    ColouredButtonCell* simpleCancelCell_ = nullptr;
};

}  // namespace vantrel
