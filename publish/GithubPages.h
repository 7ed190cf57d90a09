#pragma once
// What the GitHub Pages preparation, the settings check and the push share: the settings file's
// name, the staging repositories' folder, the credential entry of a project, the README and the
// remote address.
//
// Staging repositories live in "GithubPages/<guid>" in the cache folder (AppFolders::cache():
// $XDG_CACHE_HOME/Vantrel, ~/.cache when the variable is unset or not absolute, and for this run
// only when that is not the user's own), kept across runs so that one repository keeps extending
// its earlier pushes. The folders "Vantrel/GithubPages" and every guid folder are made with mode
// 0700 and must be real folders (no symbolic link is followed) owned by the user.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/Json.h"

namespace vantrel::github_pages {

inline constexpr const char* kSettingsFile = ".githubsettings";
// The type and path of the push's issue, and of the preparation's issues.
inline constexpr const char* kPushIssue = "Github Pages";
inline constexpr const char* kPreparationType = "GitHub Pages";
inline constexpr const char* kFirstBranch = "gh-pages";
inline constexpr const char* kSetupMessage =
    "You need to setup this project before you can push to GitHub, please read the docs for more information";
inline constexpr const char* kCredentialsMessage =
    "An error occurred accessing your credentials please update .githubsettings in the root of your project";

// Whether `guid` is a UUID in its text form (8-4-4-4-12 hexadecimal digits); nothing else may
// name a staging folder.
bool isGuid(std::string_view guid);

// AppFolders::cache() / "GithubPages", not created.
std::filesystem::path stagingRoot();
// Makes the staging root when missing; the error text when it or a folder on the way cannot be
// made or is not a private folder of the user's.
std::optional<std::string> ensureStagingRoot();
// Makes `folder` (0700) when missing; the error text when something else stands there.
std::optional<std::string> ensurePrivateFolder(const std::filesystem::path& folder);
// A real folder (not a link) that the user owns stands at `path`.
bool isOwnFolder(const std::filesystem::path& path);

// The credential-store entry holding the GitHub password of a project folder:
// "github-pages:<canonical folder with a trailing />".
std::string credentialName(const std::filesystem::path& projectFolder);

// The README written when a site brings none.
std::string readme(const std::string& projectName, const std::string& description, const std::string& productUrl);

// The host of a web address ("https://github.com" -> "github.com"); "" when it has none.
std::string hostOf(std::string_view webUrl);
// The HTTPS address pushed to: "https://" and "http://" removed, the SSH form
// "git@<githubHost>:" turned into "<githubHost>/", then "https://" put in front.
std::string remoteUrl(std::string repoUrl, const std::string& githubHost);

// A lookup in the settings, the key in any case, that treats anything but a text as missing (the
// exact key: json::stringAt).
std::optional<std::string> textFor(const ordered_json& object, std::string_view key);

// The password that the settings' "password" (any case) carries as a token signed for the account
// `userid`; nothing without an account, a text or a token that verifies.
std::optional<std::string> passwordFromToken(const ordered_json& settings, const std::optional<std::string>& userid);

}  // namespace vantrel::github_pages

namespace vantrel::github_pages {

// Makes a staging repository in `staging` (non-bare, its Git data in ".git") and, when it has no
// branch `branch`, points HEAD at it and commits "README.md" with `message` as its first commit.
// Failures are logged; the result says whether the repository exists afterwards.
bool createStagingRepository(const std::filesystem::path& staging, const std::string& branch,
                             const std::string& name, const std::string& email, const std::string& message);

}  // namespace vantrel::github_pages
