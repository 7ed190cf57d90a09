/*
 * Builds the delegate for its settings operations alone and shows warning sheets whose pressed
 * button is handed back to one of the delegate's member functions.
 */
#include "app/RVAppDelegate.h"

#include <stdexcept>

#include "platform/Sheets.h"

namespace vantrel {

RVAppDelegate::RVAppDelegate(SettingsServices services) : services_(std::move(services)) {
    // Any missing service throws before the live refresh hub is made.
    if (!services_.host || !services_.sheets || !services_.analytics || !services_.checker ||
        !services_.rubyDetector || !services_.defaults || !services_.notifications)
        throw std::invalid_argument("the delegate's settings services are incomplete");
    makeLiveRefresh();
}

void RVAppDelegate::showWarning(std::string message, std::string informative, std::vector<std::string> buttons,
                                void (RVAppDelegate::*onEnd)(int)) {
    Sheet sheet;
    sheet.messageText = std::move(message);
    sheet.informativeText = std::move(informative);
    sheet.buttons = std::move(buttons);
    // Captures this, so the delegate must outlive any sheet still showing.
    sheet.onEnd = [this, onEnd](int code) { (this->*onEnd)(code); };
    services_.sheets->show(std::move(sheet));
}

}  // namespace vantrel
