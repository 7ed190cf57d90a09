// The GitHub Pages deploy tool: the settings check on the main thread, then the push on the
// project's queue (publish/GithubPagesPush.h).
#include <filesystem>

#include "app/RVAppDelegate.h"
#include "app/Shell.h"
#include "core/CaseInsensitive.h"
#include "core/Log.h"
#include "core/Utilities.h"
#include "platform/CredentialStore.h"
#include "platform/Defaults.h"
#include "publish/GithubPages.h"
#include "publish/GithubPagesPush.h"
#include "publish/ProjectQueue.h"
#include "service/ServiceSettings.h"

namespace vantrel {
namespace {

// What the push reaches of the delegate; it lives as long as the job that holds it.
class DelegateGithubPagesHost final : public GithubPagesHost {
public:
    DelegateGithubPagesHost(RVAppDelegate& delegate, Shell* shell) : delegate_(delegate), shell_(shell) {}
    void wakeUpDashboard() override {
        if (shell_) shell_->wakeUpWorkingView();
    }
    void generalError(const std::string& text) override { delegate_.generalError(text); }
    void updateActivityLog(const std::string& text) override { delegate_.updateActivityLog(text); }
    void updateStatusBar(StatusReport report) override { delegate_.updateStatusBar(std::move(report)); }

private:
    RVAppDelegate& delegate_;
    Shell* shell_;
};

// The settings when every key the push needs is there (a value that is not a text counts as
// missing); else nothing, and the setup message is due.
std::optional<ordered_json> checkedSettings(const std::string& text) {
    using github_pages::textFor;
    if (text.empty()) return std::nullopt;
    auto parsed = json::parse(text);
    if (!parsed || !parsed.value->is_object() || parsed.value->empty()) return std::nullopt;
    const ordered_json& settings = *parsed.value;
    const auto username = textFor(settings, "username");
    if (!username || username->empty()) return std::nullopt;
    if (!textFor(settings, "password") || !textFor(settings, "name") || !textFor(settings, "email")) return std::nullopt;
    const ordered_json* group = objectForCaseInsensitiveKey(settings, "gitHubPages");
    if (!group || !group->is_object()) return std::nullopt;
    if (!textFor(*group, "repoUrl") || !textFor(*group, "branch")) return std::nullopt;
    // The guid names the staging folder: nothing but a UUID may, and without one the
    // preparation has not run yet.
    const auto guid = textFor(*group, "guid");
    if (!guid || !github_pages::isGuid(*guid)) return std::nullopt;
    return std::move(*parsed.value);
}

}  // namespace

void RVAppDelegate::deployGithubPages() {
    const Config::Snapshot values = config_.snapshot();
    const std::string root = values->root.value_or("");
    if (root.empty()) {
        logLine("GitHub Pages: no project is open");
        return;
    }
    auto settings =
        checkedSettings(Utilities::stringWithContentsOfFile(std::filesystem::path(root) / github_pages::kSettingsFile));
    if (!settings) return generalError(github_pages::kSetupMessage);

    // The password: an earlier signed token that verifies for this account, else the stored one.
    std::optional<std::string> password =
        github_pages::passwordFromToken(*settings, services_.defaults->string("userid"));
    if (!password) {
        const auto stored = CredentialStore::standard()->read(github_pages::credentialName(root));
        if (!stored) logLine("GitHub Pages: " + stored.error);
        else password = stored.secret;
    }
    if (!password) return generalError(github_pages::kCredentialsMessage);
    (*settings)["decryptedpassword"] = *password;

    if (!shell_.projects) {
        logLine("GitHub Pages: no project queue in this build of the delegate");
        return;
    }
    StatusReport working;
    working.status = "100";
    updateStatusBar(std::move(working));
    const ServiceSettings service = ServiceSettings::current();
    auto push = std::make_shared<GithubPagesPush>(
        std::make_shared<DelegateGithubPagesHost>(*this, shell_.shell), *shell_.projects,
        GithubPagesSite{.githubHost = github_pages::hostOf(service.githubWebUrl), .productUrl = service.accountSiteUrl});
    push->deploy(root, values, std::move(*settings));
}

}  // namespace vantrel
