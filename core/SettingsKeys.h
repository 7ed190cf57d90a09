#pragma once
// The keys of "vantrel.json", in one place. Loading matches them ignoring case, except where
// a key is marked "exact".
#include <cstdint>

namespace vantrel::settings_key {

inline constexpr const char* kFileName = "vantrel.json";
// The largest settings file that is read, in bytes on disk: 5 MB, as the message that refuses a
// larger one says. A settings file is a few kilobytes; a larger one is refused before a byte of
// it is read (its JSON checks, migration and reload would hold the program for their whole time).
inline constexpr std::uintmax_t kLargestFile = 5'000'000;

inline constexpr const char* kProject = "project";  // marks an old project layout
inline constexpr const char* kProjectName = "projectName";
inline constexpr const char* kProjectDescription = "projectDescription";
inline constexpr const char* kPassword = "password";
inline constexpr const char* kTemplateDefaultPage = "templateDefaultPage";
inline constexpr const char* kIgnoreDir = "ignoreDir";
inline constexpr const char* kTemplateDirectory = "templateDirectory";
inline constexpr const char* kCustomTodos = "customTodos";
inline constexpr const char* kFileTypes = "fileTypes";  // exact, inside a "customTodos" entry
inline constexpr const char* kRegex = "regex";          // exact, inside a "customTodos" entry
inline constexpr const char* kLess = "less";
inline constexpr const char* kSourceMap = "sourceMap";
inline constexpr const char* kLineNumbers = "lineNumbers";
inline constexpr const char* kReload = "reload";
inline constexpr const char* kAutoPrefixer = "autoPrefixer";
inline constexpr const char* kSass = "sass";
inline constexpr const char* kDebug = "debug";
inline constexpr const char* kSitemap = "sitemap";
inline constexpr const char* kCustomRuby = "customRuby";
inline constexpr const char* kType = "type";
inline constexpr const char* kPublishedId = "publishedId";
inline constexpr const char* kSimpleModeFileTypes = "simpleModeFileTypes";
inline constexpr const char* kUseCompass = "useCompass";
inline constexpr const char* kOptimiseSVG = "optimiseSVG";
inline constexpr const char* kOptimiseImages = "optimiseImages";
inline constexpr const char* kLintScripts = "lintScripts";
inline constexpr const char* kServerPort = "serverPort";
inline constexpr const char* kRemoteDebugPort = "remoteDebugPort";
inline constexpr const char* kServerHostname = "serverHostname";
inline constexpr const char* kSimpleModePartnerServer = "simpleModePartnerServer";
inline constexpr const char* kModelSource = "modelSource";
inline constexpr const char* kDomain = "domain";
inline constexpr const char* kConvertHtml = "convertHtml";
inline constexpr const char* kCustomRubyPath = "customRubyPath";
inline constexpr const char* kRoutes = "routes";
inline constexpr const char* kFollowLeader = "followLeader";
inline constexpr const char* kTemplateDefaultLayout = "templateDefaultLayout";
inline constexpr const char* kPreprocessorLocations = "preprocessorLocations";
inline constexpr const char* kPreprocessorStyleOutput = "preprocessorStyleOutput";
inline constexpr const char* kPreprocessorScriptOutput = "preprocessorScriptOutput";

// Inside "convertHtml".
inline constexpr const char* kExtension = "extension";  // exact
inline constexpr const char* kPath = "path";
inline constexpr const char* kIgnoreUrls = "ignoreUrls";
inline constexpr const char* kDefault = "default";
inline constexpr const char* kRelativePaths = "relativePaths";

// Older files, read only by the migration.
inline constexpr const char* kConvertHtmlDefault = "convertHtmlDefault";
inline constexpr const char* kConvertHtmlIgnore = "convertHtmlIgnore";
inline constexpr const char* kConvertHtmlExtension = "convertHtmlExtension";
inline constexpr const char* kConvertHtmlOutput = "convertHtmlOutput";
inline constexpr const char* kGitHubPages = "gitHubPages";
inline constexpr const char* kUseNodeSass = "useNodeSass";
inline constexpr const char* kFtpSettings = "ftpSettings";
inline constexpr const char* kRelativePath = "relativePath";  // exact, inside "convertHtml"

}  // namespace vantrel::settings_key
