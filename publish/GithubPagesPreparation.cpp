#include "publish/GithubPagesPreparation.h"

#include <optional>

#include "core/CaseInsensitive.h"
#include "core/Config.h"
#include "core/Json.h"
#include "core/Log.h"
#include "core/ProjectWrite.h"
#include "core/Text.h"
#include "core/Utilities.h"
#include "platform/CredentialStore.h"
#include "platform/Defaults.h"
#include "publish/GithubPages.h"

namespace vantrel {
namespace fs = std::filesystem;
using namespace github_pages;

namespace {

bool isNonEmptyText(const ordered_json* value) {
    return value && value->is_string() && !value->get<std::string>().empty();
}

CompileResult issueAt(const std::string& path, std::string text) {
    CompileResult issue;
    issue.filePath = path;
    issue.type = kPreparationType;
    issue.exception = std::move(text);
    return issue;
}

// The settings file's JSON, or nothing: an empty or missing file says nothing, one that does not
// parse gets its issue (the reader's error without the bytes it quotes: they may be the password)
// and is processed.
std::optional<ordered_json> readSettings(const std::string& settingsPath, std::vector<CompileResult>& compileErrors,
                                         std::vector<std::string>& processedPaths) {
    const std::string text = Utilities::stringWithContentsOfFile(settingsPath);
    if (text.empty()) return std::nullopt;
    auto parsed = json::parse(text);
    if (!parsed) {
        compileErrors.push_back(issueAt(settingsPath, "Please check your .githubsettings file: " +
                                                          json::errorWithoutExcerpt(parsed.error)));
        processedPaths.push_back(settingsPath);
        return std::nullopt;
    }
    return std::move(*parsed.value);
}

// Whether the group still wants its staging repository: the account is given, there is no guid
// yet and the group names its repository (else the issue that it must).
bool wantsRepository(const ordered_json& settings, const ordered_json& group, const std::string& settingsPath,
                     std::vector<CompileResult>& compileErrors) {
    if (!objectForCaseInsensitiveKey(settings, "username") || !objectForCaseInsensitiveKey(settings, "password"))
        return false;
    if (isNonEmptyText(objectForCaseInsensitiveKey(group, "guid"))) return false;
    if (!isNonEmptyText(objectForCaseInsensitiveKey(group, "repoUrl"))) {
        compileErrors.push_back(issueAt(settingsPath, "Please check your GitHub Pages settings (repoUrl is required)"));
        return false;
    }
    return true;
}

}  // namespace

void InterimGithubPagesPreparation::checkGithubPages(const std::string& settingsPath,
                                                     std::vector<CompileResult>& compileErrors,
                                                     std::vector<std::string>& processedPaths) {
    const auto read = readSettings(settingsPath, compileErrors, processedPaths);
    if (!read) return;
    const ordered_json& settings = *read;
    const ordered_json* group = objectForCaseInsensitiveKey(settings, "gitHubPages");
    if (!group || !group->is_object() || group->empty()) return;
    processedPaths.push_back(settingsPath);
    wantsRepository(settings, *group, settingsPath, compileErrors);
}

StagingGithubPagesPreparation::StagingGithubPagesPreparation(const Config& config, Defaults& defaults,
                                                             std::shared_ptr<CredentialStore> store,
                                                             std::string productUrl)
    : config_(config), defaults_(defaults), store_(std::move(store)), productUrl_(std::move(productUrl)) {}

void StagingGithubPagesPreparation::checkGithubPages(const std::string& settingsPath,
                                                     std::vector<CompileResult>& compileErrors,
                                                     std::vector<std::string>& processedPaths) {
    // 1-2. The file's text and its JSON. The settings path is the project folder joined with
    // ".githubsettings": issues and the processed path name it, so a later run clears what an
    // earlier one filed.
    auto read = readSettings(settingsPath, compileErrors, processedPaths);
    if (!read) return;
    ordered_json settings = std::move(*read);
    if (!settings.is_object()) return;

    // 3-4.
    const ordered_json* group = objectForCaseInsensitiveKey(settings, "gitHubPages");
    if (!group || !group->is_object() || group->empty()) return;
    processedPaths.push_back(settingsPath);

    // The file is rewritten under the project's write rule: one that leads out of the project
    // (a link to a file that other projects share) or to a source is read as it is and never
    // written through; what the pass would have written there becomes one issue instead.
    const fs::path root = fs::path(settingsPath).parent_path();
    const std::optional<std::string> unwritable = projectWrite::refusal(root, settingsPath);
    // The one issue of a refused file, which says what the pass left undone because of it.
    std::optional<size_t> refusalIssue;
    const auto refused = [&](const std::string& why, const std::string& undone) {
        if (refusalIssue) {
            compileErrors[*refusalIssue].exception += " and " + undone;
            return;
        }
        refusalIssue = compileErrors.size();
        compileErrors.push_back(
            issueAt(settingsPath, why + "; it is read, never written through: " + undone));
    };
    const auto rewrite = [&](const ordered_json& value, const std::string& undone) {
        if (unwritable) return refused(*unwritable, undone);
        std::string why;
        if (projectWrite::write(root, settingsPath, json::pretty(value), {}, &why)) return;
        // A link that came while the pass ran is refused like one that was there before it.
        if (auto now = projectWrite::refusal(root, settingsPath)) return refused(*now, undone);
        logLine("GitHub Pages: cannot rewrite .githubsettings: " + why);
    };
    const std::string noGuid = "no guid is added, so GitHub Pages is not set up";

    // 5. The password into the credential store. It leaves the file only by a rewrite made after
    // the store has it: a file that is not rewritten (refused, or a failed write) keeps it, and
    // the stored copy serves this project's deploy.
    std::optional<std::string> password = passwordFromToken(settings, defaults_.string("userid"));
    if (!password) {
        if (auto exact = json::stringAt(settings, "password"); exact && !exact->empty()) password = *exact;
    }
    if (password) {
        const auto stored = store_->store(credentialName(root), *password);
        if (stored) {
            ordered_json emptied = settings;
            emptied["password"] = "";
            rewrite(emptied, "the password stays in it");
            // What the file now holds is what the later steps build on.
            if (!unwritable) settings = std::move(emptied);
        } else if (unwritable) {
            refused(*unwritable, "the password stays in it (the Secret Service could not store it: " +
                                     stored.error + ")");
        } else {
            compileErrors.push_back(issueAt(settingsPath,
                                            "The GitHub password stays in .githubsettings: the Secret Service "
                                            "could not store it (" + stored.error + ")"));
        }
    }
    group = objectForCaseInsensitiveKey(settings, "gitHubPages");

    // 6-8.
    if (!wantsRepository(settings, *group, settingsPath, compileErrors)) return;
    // A guid that cannot be written down would make a new repository at every pass.
    if (unwritable) return refused(*unwritable, noGuid);

    // 9-11. A new guid and its staging folder with the README and a repository.
    const std::string guid = text::randomUuid();
    ordered_json withGuid = *group;
    withGuid["guid"] = guid;
    const fs::path staging = stagingRoot() / guid;
    if (auto e = ensureStagingRoot()) {
        logLine("GitHub Pages: " + *e);
    } else if (auto e2 = ensurePrivateFolder(staging)) {
        logLine("GitHub Pages: " + *e2);
    } else {
        const auto values = config_.snapshot();
        std::string why;
        // A fresh private folder of ours: the README goes there as it is.
        if (!json::writeFileAtomically(staging / "README.md",
                                       readme(values->projectName.value_or(""),
                                              values->projectDescription.value_or(""), productUrl_),
                                       &why))
            logLine("GitHub Pages: README: " + why);
        // 12. The first branch and its first commit.
        createStagingRepository(staging, kFirstBranch, textFor(settings, "name").value_or(""),
                                textFor(settings, "email").value_or(""), "initial commit (vantrel)");
    }
    // 13. The guid is written whatever happened above: the push makes a missing repository anew.
    // Under the group's own spelling of its key: a second key would hide the guid from the
    // lookups that find the first, and every pass would make another repository.
    setObjectForCaseInsensitiveKey(settings, std::move(withGuid), "gitHubPages");
    rewrite(settings, noGuid);
}

}  // namespace vantrel
