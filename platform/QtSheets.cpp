#include "platform/QtSheets.h"

#include "core/LogLevel.h"
#include "platform/HeadlessSheets.h"

namespace vantrel {

void QtSheets::show(Sheet sheet) {
    // Also in the log: with the window hidden the sheet is easily missed.
    logLine(LogLevel::warning, HeadlessSheets::entryText(sheet));
    queue_.show(window_, {std::move(sheet.messageText), std::move(sheet.informativeText), std::move(sheet.buttons),
                          std::move(sheet.onEnd)});
}

}  // namespace vantrel
