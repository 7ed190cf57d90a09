/*
 * Shows Qt file dialogs for picking a folder or a file. The two choosers allocate a dialog on the
 * heap and pass it to `openAsSheet`. That makes it window-modal, non-native and self-deleting, and
 * it calls the callback with the first selected path when the user accepts. `runDirectoryPanel`
 * instead builds the dialog on the stack and blocks in `exec` until the user answers.
 */
#include "platform/Panels.h"

#include <QFileDialog>

namespace vantrel {
namespace {

void openAsSheet(QFileDialog* dialog, std::function<void(const std::string&)> chosen) {
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setWindowModality(Qt::WindowModal);
    // Frees the heap dialog that a chooser made, once it closes.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // With `dialog` as the context object, the connection and the moved-in callback go away when
    // the dialog is deleted.
    QObject::connect(dialog, &QFileDialog::accepted, dialog, [dialog, chosen = std::move(chosen)] {
        const QStringList files = dialog->selectedFiles();
        if (!files.isEmpty() && !files.front().isEmpty() && chosen) chosen(files.front().toStdString());
    });
    // `open` returns at once; the result arrives through `accepted`.
    dialog->open();
}

}  // namespace

void QtPanels::chooseDirectory(QWidget* window, const std::string& message,
                               std::function<void(const std::string&)> chosen) {
    auto* dialog = new QFileDialog(window, QString::fromStdString(message));
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setFileMode(QFileDialog::Directory);
    openAsSheet(dialog, std::move(chosen));
}

void QtPanels::chooseFile(QWidget* window, const std::string& message, const std::vector<std::string>& types,
                          std::function<void(const std::string&)> chosen) {
    auto* dialog = new QFileDialog(window, QString::fromStdString(message));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setOption(QFileDialog::ReadOnly);  // no folder making
    QStringList patterns;
    // Types {"png", "jpg"} give the filter "Images (*.png *.jpg)".
    for (const auto& type : types) patterns << QString::fromStdString("*." + type);
    dialog->setNameFilter("Images (" + patterns.join(' ') + ")");
    openAsSheet(dialog, std::move(chosen));
}

std::string QtPanels::runDirectoryPanel(QWidget* window, const std::string& message, const std::string& startFolder) {
    QFileDialog dialog(window, QString(), QString::fromStdString(startFolder));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setLabelText(QFileDialog::LookIn, QString::fromStdString(message));
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setWindowTitle(QString::fromStdString(message));
    // `exec` runs a nested event loop until the dialog closes.
    if (dialog.exec() != QDialog::Accepted) return {};
    const QStringList files = dialog.selectedFiles();
    return files.isEmpty() ? std::string() : files.front().toStdString();
}

QtPanels& QtPanels::standard() {
    static QtPanels panels;
    return panels;
}

}  // namespace vantrel
