#include "app/RVAppDelegate.h"

#include "app/RubyDetector.h"
#include "app/SettingsChecker.h"
#include "app/SettingsHost.h"
#include "platform/Analytics.h"
#include "platform/Sheets.h"
#include "platform/Unbuilt.h"

namespace vantrel {

SettingsServices SettingsServices::application() {
    SettingsServices services;
    services.host = &unbuiltSettingsHost();
    services.sheets = &unbuiltSheets();
    services.analytics = &defaultAnalytics();
    services.checker = &rubySettingsChecker();
    services.rubyDetector = &loginShellRubyDetector();
    services.workingDirectory = []() -> std::optional<std::string> {
        Unbuilt::note("the remembered project folder");
        return std::nullopt;
    };
    services.postNotification = [](const std::string&, const ordered_json&) {
        Unbuilt::note("the notification centre");
    };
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
    if (!services_.workingDirectory) services_.workingDirectory = fallback.workingDirectory;
    if (!services_.postNotification) services_.postNotification = fallback.postNotification;
}

}  // namespace vantrel
