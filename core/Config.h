#pragma once
// The open project's settings: one `Config` for the whole run, refilled in place by every
// load of "vantrel.json" (app/SettingsLoader.h applies the key table; nothing else does).
//
// The settings themselves are one immutable value, `ConfigValues`. Readers on any thread take
// `snapshot()` and keep a consistent set for as long as they hold it. Writers never change a
// published value: they copy it, change the copy and publish the copy in one swap, under one
// writer lock, so two writers never lose each other's change. The lock that readers take covers
// only the copy of one pointer; no reader ever waits for a load's checker or Ruby detection.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/Json.h"
#include "core/Shared.h"

namespace vantrel {

// The static-export group ("convertHtml").
struct ConvertHtml {
    std::string extension = ".html";
    std::optional<std::string> path;  // none: the project folder
    std::vector<std::string> ignoreUrls;
    std::optional<std::string> defaultt;  // "default"; empty: pages stay as they are
    bool relativePaths = false;

    bool operator==(const ConvertHtml&) const = default;
};

// One consistent set of settings. Absent values are `std::nullopt`, distinct from "".
struct ConfigValues {
    bool debug = false;
    bool lintScripts = false;
    std::optional<std::vector<std::string>> preprocessorLocations = std::vector<std::string>{};
    std::optional<std::string> preprocessorStyleOutput;
    std::optional<std::string> preprocessorScriptOutput;
    std::optional<std::string> projectName;
    std::optional<std::string> projectDescription;
    std::optional<std::string> publishedId;
    std::optional<std::string> serverHostname;
    std::optional<long long> serverPort;
    std::string templateDirectory = "templates";
    std::string templateDefaultLayout = "layout";
    std::string templateDefaultPage = "index";
    std::string type = "simple";
    bool useCompass = false;
    std::optional<std::string> simpleModePartnerServer;
    std::optional<std::string> modelSource;
    std::optional<std::string> domain;
    ConvertHtml convertHtml;
    bool followLeader = true;
    std::optional<std::string> customRubyPath;
    std::optional<std::string> customGemPath;
    bool customRuby = false;
    ordered_json routes = ordered_json::array();  // null: none; a null inside a route stays null
    std::optional<long long> remoteDebugPort;
    std::optional<std::vector<std::string>> simpleModeFileTypes;
    bool optimiseImages = true;
    std::optional<std::string> password;
    std::map<std::string, std::string> customTodos;  // file extension -> pattern
    ordered_json autoPrefixer;                       // null: none
    bool sitemap = false;
    ordered_json sass = ordered_json::object();
    bool lessSourceMap = false;
    bool lessLineNumbers = false;
    bool optimiseSVG = true;
    std::optional<long long> reload;
    std::string rootIncludes = "includes";
    std::string rootLayouts = "layouts";
    std::optional<std::string> root;  // the project folder, ending with "/"
    std::string rootModels = "models";
    std::optional<std::string> actualServerHostname;
    std::optional<long long> actualServerPort;
    std::optional<std::string> actualSimpleModePartnerServer;
    // Working data of the content collections and the store they were read from. Shared,
    // never changed in place, and always replaced together (`Config::setCollections`).
    std::shared_ptr<const ordered_json> collection = std::make_shared<const ordered_json>(ordered_json::object());
    std::shared_ptr<const ordered_json> collectionStore = std::make_shared<const ordered_json>(ordered_json::object());
    std::optional<std::string> actualCustomRubyAndGem;
    std::vector<std::string> ignoreDirs;
    std::optional<std::string> autoRuby;
};

class Config {
public:
    using Snapshot = std::shared_ptr<const ConfigValues>;

    // The creation values (a new `ConvertHtml` with its own).
    Config();
    explicit Config(ConfigValues values);
    Config(const Config&) = delete;
    Config& operator=(const Config&) = delete;

    // A consistent set of every setting; stays valid and unchanged for as long as it is held.
    Snapshot snapshot() const;

    // Copies the current values, lets `change` edit the copy and publishes it in one swap.
    // Writers are serialised; `change` must not call back into this object. Returns the
    // published values.
    Snapshot update(const std::function<void(ConfigValues&)>& change);

    // The writers that other parts of the program use at run time.
    void setServerPort(std::optional<long long> port);
    void setServerHostname(std::optional<std::string> hostname);
    void setDebug(bool debug);
    void setPublishedId(std::optional<std::string> publishedId);
    void setTemplateDefaultLayout(std::string layout);
    void setRoot(std::optional<std::string> root);
    void setProjectName(std::optional<std::string> projectName);
    void setCollections(std::shared_ptr<const ordered_json> collection,
                        std::shared_ptr<const ordered_json> collectionStore);

private:
    Shared<ConfigValues> values_;
};

// Equality of JSON values with objects compared by content, ignoring key order.
bool sameJsonContent(const ordered_json& a, const ordered_json& b);

}  // namespace vantrel
