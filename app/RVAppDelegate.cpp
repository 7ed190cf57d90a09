#include "app/RVAppDelegate.h"

#include "app/RubyDetector.h"
#include "app/SettingsChecker.h"
#include "app/SettingsHost.h"
#include "platform/Analytics.h"
#include "platform/Defaults.h"
#include "platform/NotificationCenter.h"
#include "platform/Sheets.h"

namespace vantrel {

SettingsServices SettingsServices::application() {
    SettingsServices services;
    services.host = &unbuiltSettingsHost();
    services.sheets = &unbuiltSheets();
    services.analytics = &defaultAnalytics();
    services.checker = &rubySettingsChecker();
    services.rubyDetector = &loginShellRubyDetector();
    services.defaults = &Defaults::standard();
    services.notifications = &NotificationCenter::defaultCenter();
    return services;
}

RVAppDelegate::RVAppDelegate() : RVAppDelegate(SettingsServices::application()) {}

RVAppDelegate::RVAppDelegate(SettingsServices services) : services_(std::move(services)) {
    // Whatever the caller left out comes from the application's own wiring.
    SettingsServices fallback = SettingsServices::application();
    if (!services_.host) services_.host = fallback.host;
    if (!services_.sheets) services_.sheets = fallback.sheets;
    if (!services_.analytics) services_.analytics = fallback.analytics;
    if (!services_.checker) services_.checker = fallback.checker;
    if (!services_.rubyDetector) services_.rubyDetector = fallback.rubyDetector;
    if (!services_.defaults) services_.defaults = fallback.defaults;
    if (!services_.notifications) services_.notifications = fallback.notifications;
    makeLiveRefresh();
}

void RVAppDelegate::showWarning(std::string message, std::string informative, std::vector<std::string> buttons,
                                void (RVAppDelegate::*onEnd)(int)) {
    Sheet sheet;
    sheet.messageText = std::move(message);
    sheet.informativeText = std::move(informative);
    sheet.buttons = std::move(buttons);
    sheet.onEnd = [this, onEnd](int code) { (this->*onEnd)(code); };
    services_.sheets->show(std::move(sheet));
}

}  // namespace vantrel
