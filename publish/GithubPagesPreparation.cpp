#include "publish/GithubPagesPreparation.h"

#include "core/CaseInsensitive.h"
#include "core/Utilities.h"
#include "core/Json.h"
#include "platform/Unbuilt.h"

namespace vantrel {
namespace {

constexpr const char* kType = "GitHub Pages";

bool isNonEmptyText(const ordered_json* value) { return value && value->is_string() && !value->get<std::string>().empty(); }

}  // namespace

void InterimGithubPagesPreparation::checkGithubPages(const std::string& settingsPath,
                                                     std::vector<CompileResult>& compileErrors,
                                                     std::vector<std::string>& processedPaths) {
    std::string text = Utilities::stringWithContentsOfFile(settingsPath);
    if (text.empty()) return;
    // The settings path is the project folder joined with ".githubsettings": issues and the
    // processed path name it, so a later check clears what an earlier one filed.
    auto parsed = json::parse(text);
    if (!parsed) {
        CompileResult issue;
        issue.filePath = settingsPath;
        issue.type = kType;
        // The reader's error without the bytes of the file it quotes: they may be the password.
        issue.exception = "Please check your .githubsettings file: " + json::errorWithoutExcerpt(parsed.error);
        compileErrors.push_back(std::move(issue));
        processedPaths.push_back(settingsPath);
        return;
    }
    const ordered_json& settings = *parsed.value;
    const ordered_json* group = objectForCaseInsensitiveKey(settings, "gitHubPages");
    if (!group || !group->is_object() || group->empty()) return;
    processedPaths.push_back(settingsPath);

    if (isNonEmptyText(objectForCaseInsensitiveKey(settings, "password"))) {
        Unbuilt::note("moving the GitHub Pages password into the credential store");
    }
    if (!objectForCaseInsensitiveKey(settings, "username") || !objectForCaseInsensitiveKey(settings, "password")) return;
    if (isNonEmptyText(objectForCaseInsensitiveKey(*group, "guid"))) return;
    if (!isNonEmptyText(objectForCaseInsensitiveKey(*group, "repoUrl"))) {
        CompileResult issue;
        issue.filePath = settingsPath;
        issue.type = kType;
        issue.exception = "Please check your GitHub Pages settings (repoUrl is required)";
        compileErrors.push_back(std::move(issue));
        return;
    }
    Unbuilt::note("the GitHub Pages staging repository");
}

}  // namespace vantrel
