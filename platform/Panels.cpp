#include "platform/Panels.h"

#include <QFileDialog>

namespace vantrel {

QFileDialog* Panels::chooseDirectory(QWidget* window, const std::string& message,
                                     std::function<void(const std::string&)> chosen) {
    auto* dialog = new QFileDialog(window, QString::fromStdString(message));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QFileDialog::accepted, dialog, [dialog, chosen = std::move(chosen)] {
        const QStringList files = dialog->selectedFiles();
        if (!files.isEmpty() && !files.front().isEmpty() && chosen) chosen(files.front().toStdString());
    });
    dialog->open();
    return dialog;
}

}  // namespace vantrel
