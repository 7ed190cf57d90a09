/*
 * Keeps a queue of sheet requests for each window and shows at most one message box per window at
 * a time. show appends a request and calls present only when nothing is on show for that window.
 * present pops the front request, builds a window-modal box that deletes itself when closed, and
 * records it in shown_. When the box finishes, its handler clears that entry, reports the pressed
 * button's code and calls present again, which shows the next request or stops on an empty queue.
 */
#include "platform/QtSheetQueue.h"

#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

namespace vantrel {
namespace {

class SheetBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;
    // Set while the buttons are added. Without a Cancel, Escape and the close box are both
    // swallowed, so pressing a button is the only way to end the sheet.
    bool hasCancel = false;

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Escape && !hasCancel) {
            e->accept();
            return;
        }
        QMessageBox::keyPressEvent(e);
    }
    void closeEvent(QCloseEvent* e) override {
        // The window's close box is not a button of the sheet.
        if (!hasCancel) {
            e->ignore();
            return;
        }
        QMessageBox::closeEvent(e);
    }
};

}  // namespace

void QtSheetQueue::show(QWidget* window, SheetRequest sheet) {
    queues_[window].push_back(std::move(sheet));
    // shown_[window] inserts a null entry for a window not seen before, which reads as nothing on
    // show; the QPointer also turns null once the box is deleted.
    if (!shown_[window]) present(window);
}

QMessageBox* QtSheetQueue::current(QWidget* window) const {
    auto it = shown_.find(window);
    return it == shown_.end() ? nullptr : it->second.data();
}

size_t QtSheetQueue::waiting(QWidget* window) const {
    auto it = queues_.find(window);
    return it == queues_.end() ? 0 : it->second.size();
}

void QtSheetQueue::present(QWidget* window) {
    auto& queue = queues_[window];
    if (queue.empty()) return;
    SheetRequest sheet = std::move(queue.front());
    queue.pop_front();

    auto* box = new SheetBox(window);
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    box->setText(QString::fromStdString(sheet.messageText));
    box->setInformativeText(QString::fromStdString(sheet.informativeText));
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    std::vector<QAbstractButton*> buttons;
    // An empty button list gets a single "OK", so buttons.front() below always exists.
    if (sheet.buttons.empty()) sheet.buttons.push_back("OK");
    for (size_t i = 0; i < sheet.buttons.size(); ++i) {
        const auto& title = sheet.buttons[i];
        // The first button accepts and the rest are action buttons, except any titled "Cancel",
        // which rejects and becomes the escape button wherever it stands.
        auto role = i == 0 ? QMessageBox::AcceptRole : QMessageBox::ActionRole;
        if (title == "Cancel") {
            role = QMessageBox::RejectRole;
            box->hasCancel = true;
        }
        auto* b = box->addButton(QString::fromStdString(title), role);
        if (title == "Cancel") box->setEscapeButton(b);
        buttons.push_back(b);
    }
    box->setDefaultButton(static_cast<QPushButton*>(buttons.front()));
    // Clearing it explicitly keeps QMessageBox from picking an escape button of its own when there
    // is no Cancel.
    if (!box->hasCancel) box->setEscapeButton(static_cast<QAbstractButton*>(nullptr));
    shown_[window] = box;

    connect(box, &QMessageBox::finished, this,
            [this, window, box, buttons, ended = std::move(sheet.ended)](int) {
                // Buttons are matched by pointer, not title. Example: with "Save" and "Cancel",
                // pressing Cancel matches index 1 and ended receives 1001.
                int code = 0;  // no button (cannot happen without a Cancel)
                for (size_t i = 0; i < buttons.size(); ++i)
                    if (box->clickedButton() == buttons[i]) code = 1000 + static_cast<int>(i);
                shown_[window] = nullptr;
                if (ended) ended(code);
                // Shows the next waiting request, if any; present returns at once when the queue
                // is empty.
                present(window);
            });
    box->open();
}

}  // namespace vantrel
