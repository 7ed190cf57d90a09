/*
 * Builds the page settings from one set of configuration values by copying each field. Absent root
 * and server host name become empty text, and an absent remote debug port becomes 0, which the
 * live-refresh script reads as no remote inspector.
 */
#include "preview/PageSettings.h"

#include "core/Config.h"

namespace vantrel {

PageSettings PageSettings::from(const ConfigValues& config) {
    PageSettings s;
    s.root = config.root.value_or("");
    s.templateDirectory = config.templateDirectory;
    s.rootLayouts = config.rootLayouts;
    s.rootModels = config.rootModels;
    s.templateDefaultLayout = config.templateDefaultLayout;
    s.templateDefaultPage = config.templateDefaultPage;
    s.modelSource = config.modelSource;
    s.projectName = config.projectName;
    s.projectDescription = config.projectDescription;
    s.debug = config.debug;
    s.type = config.type;
    s.ignoreDirs = config.ignoreDirs;
    s.routes = config.routes;
    s.collection = config.collection;
    s.serverHostname = config.serverHostname.value_or("");
    s.remoteDebugPort = static_cast<long>(config.remoteDebugPort.value_or(0));
    return s;
}

}  // namespace vantrel
