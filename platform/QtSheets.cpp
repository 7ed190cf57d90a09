#include "platform/QtSheets.h"

#include "core/Log.h"

namespace vantrel {

void QtSheets::show(Sheet sheet) {
    // Also on standard error: without a display (or with the window hidden) the sheet is the
    // only place the message would appear.
    std::string text = sheet.informativeText;
    for (auto& c : text)
        if (c == '\n') c = ' ';
    logLine("sheet: " + sheet.messageText + (text.empty() ? "" : ": " + text));
    queue_.show(window_, {std::move(sheet.messageText), std::move(sheet.informativeText), std::move(sheet.buttons),
                          std::move(sheet.onEnd)});
}

}  // namespace vantrel
