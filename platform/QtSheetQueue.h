#pragma once
// Warning sheets in Qt: a window-modal message box per sheet, plain text, the buttons in the
// order given (codes 1000, 1001, ...). Return presses the first button; Escape presses "Cancel"
// when there is one and does nothing otherwise. A second sheet on the same window waits until
// the first has ended.
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>

class QMessageBox;
class QWidget;

namespace vantrel {

struct SheetRequest {
    std::string messageText;
    std::string informativeText;
    std::vector<std::string> buttons;           // first: the default button
    std::function<void(int returnCode)> ended;  // 1000 + index of the pressed button
};

class QtSheetQueue : public QObject {
    Q_OBJECT
public:
    explicit QtSheetQueue(QObject* parent = nullptr) : QObject(parent) {}

    void show(QWidget* window, SheetRequest sheet);
    // The box on show for a window, if any (for checks).
    QMessageBox* current(QWidget* window) const;
    size_t waiting(QWidget* window) const;

private:
    void present(QWidget* window);
    std::map<QWidget*, std::deque<SheetRequest>> queues_;
    std::map<QWidget*, QPointer<QMessageBox>> shown_;
};

}  // namespace vantrel
