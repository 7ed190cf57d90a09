/*
 * Answers sheets where no display exists by logging each as one entry and then, per the sheet's
 * `unattended` choice, doing nothing, answering with the first button later, or ending the
 * program.
 */
#include "platform/HeadlessSheets.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>

#include "core/LogLevel.h"

namespace vantrel {

std::string HeadlessSheets::entryText(const Sheet& sheet) {
    std::string text = "sheet: " + sheet.messageText;
    // "Save?" with "Unsaved changes" gives "sheet: Save?: Unsaved changes"; an empty title gives
    // "sheet: Unsaved changes".
    if (!sheet.informativeText.empty()) text += (sheet.messageText.empty() ? "" : ": ") + sheet.informativeText;
    return text;
}

bool HeadlessSheets::noDisplay() {
    const QString platform = QGuiApplication::platformName();
    return platform == "offscreen" || platform == "minimal";
}

void HeadlessSheets::show(Sheet sheet) {
    switch (sheet.unattended) {
    case Unattended::wait:
        logLine(LogLevel::warning, entryText(sheet));
        return;
    case Unattended::answer:
        logLine(LogLevel::warning, entryText(sheet));
        // A zero-delay single shot runs the handler on the next turn of the event loop, not inside
        // `show`.
        if (sheet.onEnd)
            QTimer::singleShot(0, QCoreApplication::instance(),
                               [onEnd = std::move(sheet.onEnd)] { onEnd(kAlertFirstButtonReturn); });
        return;
    case Unattended::endProgram:
        logLine(LogLevel::error, entryText(sheet));
        logLine(LogLevel::error, "no display to answer this sheet on: Vantrel ends");
        // The loop returns 1 once control goes back to it; `show` itself returns normally.
        QCoreApplication::exit(1);
        return;
    }
}

}  // namespace vantrel
