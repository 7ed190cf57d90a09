#pragma once
// The project settings that page rendering reads, copied once per request so that a settings
// reload in the middle of a render cannot mix two versions.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Json.h"

namespace vantrel {

struct ConfigValues;

struct PageSettings {
    std::filesystem::path root;                        // the project folder (document root)
    std::string templateDirectory = "templates";
    std::string rootLayouts = "layouts";               // inside the template folder
    std::string rootModels = "models";                 // inside the project folder
    std::optional<std::string> templateDefaultLayout;  // nothing: no value
    std::string templateDefaultPage = "index";
    std::optional<std::string> modelSource;
    std::optional<std::string> projectName;
    std::optional<std::string> projectDescription;
    bool debug = false;
    std::string type = "simple";
    std::vector<std::string> ignoreDirs;
    ordered_json routes = ordered_json::array();
    // Page path → collection entry; shared with the settings, never changed in place.
    std::shared_ptr<const ordered_json> collection = std::make_shared<const ordered_json>(ordered_json::object());
    std::string serverHostname;
    long remoteDebugPort = 0;

    // The page settings of one consistent set of project settings.
    static PageSettings from(const ConfigValues& config);
};

}  // namespace vantrel
