/*
 * Turns a ConfigValues into one ordered JSON object, one key per setting, so tests can compare or
 * print the whole configuration at once. The optionalJson overloads map each empty optional to
 * JSON null and a set one to its value. configJson then fills the keys field by field, nesting
 * convertHtml and customTodos as inner objects.
 */
#pragma once
// The settings as one JSON object (absent values as null), for probes and test messages.
#include "core/Config.h"

namespace vantrel::testing {

// A default-constructed ordered_json is null, so an empty optional becomes null here; with a
// value, "abc" becomes the string "abc" and 8080 the number 8080.
inline ordered_json optionalJson(const std::optional<std::string>& v) { return v ? ordered_json(*v) : ordered_json(); }
inline ordered_json optionalJson(const std::optional<long long>& v) { return v ? ordered_json(*v) : ordered_json(); }
// The same null-or-value rule for lists: an empty optional gives null, while a present but empty
// vector gives [].
inline ordered_json optionalJson(const std::optional<std::vector<std::string>>& v) {
    return v ? ordered_json(*v) : ordered_json();
}

// ordered_json keeps keys in insertion order, so dumps and test messages list the settings in the
// order of the assignments below.
inline ordered_json configJson(const ConfigValues& v) {
    ordered_json o;
    o["debug"] = v.debug;
    o["lintScripts"] = v.lintScripts;
    o["preprocessorLocations"] = optionalJson(v.preprocessorLocations);
    o["preprocessorStyleOutput"] = optionalJson(v.preprocessorStyleOutput);
    o["preprocessorScriptOutput"] = optionalJson(v.preprocessorScriptOutput);
    o["projectName"] = optionalJson(v.projectName);
    o["projectDescription"] = optionalJson(v.projectDescription);
    o["publishedId"] = optionalJson(v.publishedId);
    o["serverHostname"] = optionalJson(v.serverHostname);
    o["serverPort"] = optionalJson(v.serverPort);
    o["templateDirectory"] = v.templateDirectory;
    o["templateDefaultLayout"] = v.templateDefaultLayout;
    o["templateDefaultPage"] = v.templateDefaultPage;
    o["type"] = v.type;
    o["useCompass"] = v.useCompass;
    o["simpleModePartnerServer"] = optionalJson(v.simpleModePartnerServer);
    o["modelSource"] = optionalJson(v.modelSource);
    o["domain"] = optionalJson(v.domain);
    // convertHtml is written as a nested object, and its optional path and defaultt still go
    // through optionalJson, so they show up as null when unset.
    o["convertHtml"] = {{"extension", v.convertHtml.extension},
                        {"path", optionalJson(v.convertHtml.path)},
                        {"ignoreUrls", v.convertHtml.ignoreUrls},
                        {"defaultt", optionalJson(v.convertHtml.defaultt)},
                        {"relativePaths", v.convertHtml.relativePaths}};
    o["followLeader"] = v.followLeader;
    o["customRubyPath"] = optionalJson(v.customRubyPath);
    o["customGemPath"] = optionalJson(v.customGemPath);
    o["customRuby"] = v.customRuby;
    o["routes"] = v.routes;
    o["remoteDebugPort"] = optionalJson(v.remoteDebugPort);
    o["simpleModeFileTypes"] = optionalJson(v.simpleModeFileTypes);
    o["optimiseImages"] = v.optimiseImages;
    o["password"] = optionalJson(v.password);
    // Without this line an empty customTodos would leave the key out entirely, because the loop
    // below never touches it. Presetting it makes an empty map appear as {}.
    o["customTodos"] = ordered_json::object();
    for (const auto& [extension, pattern] : v.customTodos) o["customTodos"][extension] = pattern;
    o["autoPrefixer"] = v.autoPrefixer;
    o["sitemap"] = v.sitemap;
    o["sass"] = v.sass;
    o["lessSourceMap"] = v.lessSourceMap;
    o["lessLineNumbers"] = v.lessLineNumbers;
    o["optimiseSVG"] = v.optimiseSVG;
    o["reload"] = optionalJson(v.reload);
    o["rootIncludes"] = v.rootIncludes;
    o["rootLayouts"] = v.rootLayouts;
    o["root"] = optionalJson(v.root);
    o["rootModels"] = v.rootModels;
    o["actualServerHostname"] = optionalJson(v.actualServerHostname);
    o["actualServerPort"] = optionalJson(v.actualServerPort);
    o["actualSimpleModePartnerServer"] = optionalJson(v.actualSimpleModePartnerServer);
    // collection and collectionStore are dereferenced straight into JSON rather than through
    // optionalJson, with the same null result when empty.
    o["collection"] = v.collection ? *v.collection : ordered_json();
    o["collectionStore"] = v.collectionStore ? *v.collectionStore : ordered_json();
    o["actualCustomRubyAndGem"] = optionalJson(v.actualCustomRubyAndGem);
    o["ignoreDirs"] = v.ignoreDirs;
    o["autoRuby"] = optionalJson(v.autoRuby);
    return o;
}

}  // namespace vantrel::testing
