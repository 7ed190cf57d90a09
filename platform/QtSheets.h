#pragma once
// Warning sheets on the main window, in Qt: window-modal message boxes with plain text, queued
// per window (see QtSheetQueue).
#include <QPointer>
#include <QWidget>

#include "platform/QtSheetQueue.h"
#include "platform/Sheets.h"

namespace vantrel {

class QtSheets final : public Sheets {
public:
    explicit QtSheets(QWidget* window) : window_(window) {}
    void show(Sheet sheet) override;
    QtSheetQueue& queue() { return queue_; }
    QWidget* window() const { return window_; }

private:
    QPointer<QWidget> window_;
    QtSheetQueue queue_;
};

}  // namespace vantrel
