// Opening a project folder, moving between the screens and the small shell actions.
#include <filesystem>
#include <system_error>
#include <unistd.h>

#include "core/Ascii.h"
#include "app/HelpSite.h"
#include "app/UtilitiesSettings.h"
#include "app/FolderPath.h"
#include "app/RVAppDelegate.h"
#include "preview/LiveRefreshHub.h"
#include "app/SessionToken.h"
#include "app/SettingsFile.h"
#include "app/Shell.h"
#include "core/ProjectType.h"
#include "core/Utilities.h"
#include "platform/Analytics.h"
#include "platform/Defaults.h"
#include "core/Log.h"
#include "platform/Opener.h"
#include "platform/Sheets.h"
#include "service/VantrelAPI.h"

namespace fs = std::filesystem;

namespace vantrel {
namespace {

// The wait before the file-watching self-test writes its marker; RVAppDelegateProcesses.cpp uses
// the same ten seconds before the check.
constexpr auto kSelfTestDelay = std::chrono::seconds(10);

// True when the folder lists at least one entry whose name does not start with ".".
bool hasVisibleEntries(const std::string& folder) {
    // Any error in opening or advancing the listing counts as "no visible entries", so an
    // unreadable folder leads to the new-project screen.
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return false;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return false;
        // One visible entry is enough; a folder that holds only dot entries counts as empty.
        if (it->path().filename().string().front() != '.') return true;
    }
    return false;
}

std::string currentFolder() {
    std::error_code ec;
    auto cwd = fs::current_path(ec);
    // When the current directory cannot be read, "/" is used in its place.
    return ec ? "/" : cwd.string();
}

// The decoded path of a web address, without its trailing "/" ("" when it has none).
std::string urlPath(const std::string& url) {
    auto scheme = url.find("://");
    std::string rest = scheme == std::string::npos ? url : url.substr(scheme + 3);
    auto slash = rest.find('/');
    if (slash == std::string::npos) return "";
    std::string path = rest.substr(slash);
    path = path.substr(0, path.find_first_of("?#"));
    std::string decoded;
    for (size_t i = 0; i < path.size(); ++i) {
        // Only a "%" followed by two hex digits is decoded; any other "%" is kept as it is.
        if (path[i] == '%' && i + 2 < path.size() && ascii::isHexDigit(path[i + 1]) &&
            ascii::isHexDigit(path[i + 2])) {
            // The two hex digits become a single byte, so "%2F" yields "/" inside the decoded
            // path.
            decoded.push_back(static_cast<char>(std::stoi(path.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            decoded.push_back(path[i]);
        }
    }
    while (!decoded.empty() && decoded.back() == '/') decoded.pop_back();
    return decoded;
}

}  // namespace

bool RVAppDelegate::applicationOpenFile(const std::string& path) {
    // Reports the file as accepted at once; the opening itself runs later on the main queue,
    // whether or not the path turns out usable.
    post([this, path] { readyToGo(path); });
    return true;
}

void RVAppDelegate::readyToGo(const std::string& path) {
    // The path waits in temporaryPath_ until loginOrStart uses it.
    temporaryPath_ = path;
    loginOrStart();
}

void RVAppDelegate::loginOrStart() {
    // The folder is cleared first, so with no pending path startThingsUp finds nothing open and
    // shows the new-project screen; a pending path is used once and then cleared.
    setWorkingDirectory(std::nullopt);
    if (!temporaryPath_.empty()) {
        setWorkingDirectory(FolderPath::remembered(temporaryPath_, currentFolder()));
        temporaryPath_.clear();
    }
    startThingsUp();
}

void RVAppDelegate::droppedFolder(const std::string& path) {
    setWorkingDirectory(std::nullopt);
    // An empty path closes the current project without starting anything else.
    if (path.empty()) return;
    setWorkingDirectory(FolderPath::remembered(path, currentFolder()));
    startThingsUp();
    shell_.shell->bringMainWindowToFront();
}

void RVAppDelegate::newProject() {
    shell_.shell->chooseFolder("Please select an empty directory or create a new directory for your project",
                               [this](const std::string& folder) {
                                   setWorkingDirectory(std::nullopt);
                                   setWorkingDirectory(FolderPath::remembered(folder, currentFolder()));
                                   startThingsUp();
                               });
}

void RVAppDelegate::chooseBoilerplate(const std::string& url, const std::string& boilerplateId) {
    // With a folder open, the boilerplate downloads straight into it; otherwise the user picks a
    // folder first. Both ways post "startedDownload" before the download starts.
    if (workingDirectory()) {
        services_.notifications->post("startedDownload");
        downloadBoilerplate(url, boilerplateId);
        return;
    }
    shell_.shell->chooseFolder(
        "Please select an empty directory or create a new directory for your project. The selected boilerplate "
        "will automatically be created in this directory.",
        [this, url, boilerplateId](const std::string& folder) {
            setWorkingDirectory(std::nullopt);
            setWorkingDirectory(FolderPath::remembered(folder, currentFolder()));
            services_.notifications->post("startedDownload");
            downloadBoilerplate(url, boilerplateId);
        });
}

void RVAppDelegate::downloadBoilerplate(const std::string& url, const std::string& boilerplateId) {
    // The target is named after the folder's last component, and both its name and root are empty
    // when no folder is open.
    const std::string folder = workingDirectory().value_or("");
    Config target;
    target.setProjectName(FolderPath::lastComponent(folder));
    target.setRoot(folder);
    services_.analytics->track("Download Boilerplate", {{"Boilerplate", url}});
    api()->downloadFromGithub(url, target, boilerplateId);
}

void RVAppDelegate::setProjectDetails(const std::string& projectName) {
    // An empty name does nothing, not even the switch to the working view.
    if (projectName.empty()) return;
    auto folder = workingDirectory();
    if (folder) {
        // Copy the starter project; entries that exist stay, copy errors are ignored.
        std::error_code ec;
        const fs::path standard = shell_.resources / "Standard";
        // A failure to list the Standard folder ends the loop; a failure to copy one entry only
        // skips that entry.
        for (fs::directory_iterator it(standard, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
            std::error_code copyError;
            fs::copy(it->path(), fs::path(*folder) / it->path().filename(),
                     fs::copy_options::recursive | fs::copy_options::skip_existing, copyError);
        }
        const fs::path settings = fs::path(*folder) / "vantrel.json";
        // A settings file already there and past the limit is neither read nor rewritten; the
        // opening refuses it.
        auto read = settings_file::read(settings);
        // A settings file that cannot be read is left untouched, but the working view still opens.
        if (!read) {
            goToWorkingView();
            return;
        }
        std::string text = std::move(*read);
        // The name goes inside a JSON string: escaped for it, so a quote cannot break the file.
        std::string escaped = json::dump(ordered_json(projectName));
        // The dump of a JSON string includes its quotes, which are removed here: a name written My
        // "Site" becomes My \"Site\".
        escaped = escaped.substr(1, escaped.size() - 2);
        const std::string marker = "{projectName}";
        // The search resumes after the inserted text, so a name that contains "{projectName}" is
        // not replaced again and the loop ends.
        for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at + escaped.size()))
            text.replace(at, marker.size(), escaped);
        settings_file::writeText(settings, text);
    }
    goToWorkingView();
}

void RVAppDelegate::startThingsUp() {
    // The lists start empty; observers learn of it at the next change notice.
    hub_->resetLists();
    live_->devices().clear();

    // Who uses this computer, for the analytics.
    if (auto userid = services_.defaults->string("userid")) {
        const auto username = services_.defaults->string("username").value_or("");
        services_.analytics->identify(*userid, {{"platform", "linux"},
                                                {"$username", username},
                                                {"$first_name", username},
                                                {"computerCode", VantrelAPI::UUIDString()},
                                                {"computerName", VantrelAPI::machineName()},
                                                {"version", VANTREL_VERSION}});
    }

    // Nothing to open: the new-project screen.
    const auto folder = workingDirectory();
    std::error_code ec;
    // A missing folder, one that does not exist, or one with only hidden entries leads to the
    // new-project screen.
    if (!folder || !fs::exists(*folder, ec) || !hasVisibleEntries(*folder)) {
        goToCreateView();
        return;
    }

    // No settings file: the simple-mode set-up.
    const fs::path settings = fs::path(*folder) / "vantrel.json";
    if (!fs::exists(settings, ec)) {
        // The type is cleared before the simple-mode set-up, so it carries no type over from a
        // project opened earlier.
        config().update([](ConfigValues& v) { v.type = ""; });
        configMissing();
        return;
    }

    // Loaded as the migration would leave it; migrated in place only once accepted, so a
    // refused file stays as the user wrote it.
    const std::string result = Utilities::loadThenFixTheConfig(
        *folder, [&](const std::optional<std::string>& text) { return setupConfig(text, settings, true); });
    // A non-empty result is the error text: it is shown, and the start stops before any watching
    // or server is touched.
    if (!result.empty()) {
        configError(result);
        return;
    }

    // Recent documents, servers, and the file-watching self-test once per run.
    noteRecentDocument(fs::path(*folder).lexically_normal());
    // The folder the self-test is for, as it is before watching (and passes) begin.
    auto opened = Utilities::openedFolder(*folder);
    // Watching is stopped before the servers start again for the folder now open.
    stopWatching();
    startUpHttpServers();
    // The self-test is scheduled only when no first-timer handle is held and the shell has timers;
    // otherwise the held timer is cancelled and selfTestFolder_ is left unchanged.
    if (!dropboxTimerOne_ && shell_.timers) {
        selfTestFolder_ = std::move(opened);
        dropboxTimerOne_ = shell_.timers->schedule(kSelfTestDelay, false, [this] { createDropboxFile(); });
    } else {
        dropboxTimerOne_.cancel();
    }
}

void RVAppDelegate::goToCreateView() {
    Shell& shell = *shell_.shell;
    // The account window is hidden first, so the new-project screen is not left behind it.
    if (shell.accountWindowVisible()) shell.hideAccountWindow();
    shell.bringMainWindowToFront();
    shell.showScreen(Screen::NewProject);
}

void RVAppDelegate::goToWorkingView() {
    // Setting this flag lets tableSize store values from now on.
    mainWorkingView_ = true;
    Shell& shell = *shell_.shell;
    shell.setMenuItem(MenuItem::CreateProject, true, true);
    shell.setMenuItem(MenuItem::ExportSite, true, true);
    shell.showScreen(Screen::Working);
    // The table is refreshed after the screen switch so it shows the current lists.
    updateTable();
}

void RVAppDelegate::goToSafeDialog() { shell_.shell->showScreen(Screen::SimpleDialog); }

void RVAppDelegate::goToLoginView() { shell_.shell->showAccountScreen(Screen::Login); }
void RVAppDelegate::switchToSignIn() { shell_.shell->showAccountScreen(Screen::Login); }
void RVAppDelegate::switchToSignUp() { shell_.shell->showAccountScreen(Screen::Signup); }
void RVAppDelegate::whiteSettingsClick() { shell_.shell->showScreen(Screen::Settings); }

void RVAppDelegate::removeAllOtherViews() {
    Shell& shell = *shell_.shell;
    shell.setMenuItem(MenuItem::OpenRecent, true, true);
    shell.setMenuItem(MenuItem::CreateProject, false, true);
    shell.setMenuItem(MenuItem::ExportSite, false, false);
}

void RVAppDelegate::goToDropView() {
    Shell& shell = *shell_.shell;
    shell.setMenuItem(MenuItem::OpenRecent, true, true);
    shell.setMenuItem(MenuItem::CreateProject, true, true);
}

void RVAppDelegate::tableSize(double value) {
    // Sizes that arrive before the working view was first shown are ignored.
    if (mainWorkingView_) tableSize_ = static_cast<float>(value);
}

void RVAppDelegate::showHelp() {
    if (shell_.opener) shell_.opener->openUrl(helpSiteUrl());
}

void RVAppDelegate::showAccount() {
    api()->applicationAccount(
        "account", [this](std::optional<ordered_json> reply, std::optional<std::string>, std::optional<HttpReply> http) {
            // No HTTP reply, a status other than 200, or no parsed body ends the call without any
            // message.
            if (!http || http->status != 200 || !reply) return;
            auto url = json::stringAt(*reply, "Message");
            // Only web addresses: a reply must not make us open a local file or another scheme.
            if (!url || !(url->rfind("https://", 0) == 0 || url->rfind("http://", 0) == 0)) return;
            if (shell_.opener) shell_.opener->openUrl(*url);
        });
}

void RVAppDelegate::folderClick() {
    if (auto folder = workingDirectory(); folder && shell_.opener) shell_.opener->openFile(*folder);
}

void RVAppDelegate::settingsClick() {
    auto root = config().snapshot()->root;
    if (root && shell_.opener) shell_.opener->openFile((fs::path(*root) / "vantrel.json").string());
}

void RVAppDelegate::macClick() {
    auto values = config().snapshot();
    std::string url = projectUrl();
    if (isSimple(*values) && values->simpleModePartnerServer && !values->simpleModePartnerServer->empty()) {
        std::string partner = *values->simpleModePartnerServer;
        if (partner.rfind("http://", 0) != 0 && partner.rfind("https://", 0) != 0) partner = "http://" + partner;
        url += urlPath(partner);
        // A trailing "/" is added only on this partner path; otherwise the project URL is opened
        // as it is.
        if (url.empty() || url.back() != '/') url += "/";
    }
    if (shell_.opener) shell_.opener->openUrl(url);
}

void RVAppDelegate::logoutClick() {
    // Online, the logout happens at once; offline, the user is asked first, and the sheet's first
    // button ("Logout") goes on with it.
    if (api()->isInternetAvail()) {
        logout();
        return;
    }
    showWarning("Are you sure?",
                "You currently have no conection and will be unable to run Vantrel until you reconnect to the internet",
                {"Logout", "Cancel"}, &RVAppDelegate::logoutWarningDidEnd);
}

void RVAppDelegate::logout() {
    // The token is removed only when the shell has a token store; the folder is then cleared and
    // the main window hidden before the login screen shows.
    if (shell_.token) shell_.token->remove();
    setWorkingDirectory(std::nullopt);
    shell_.shell->hideMainWindow();
    goToLoginView();
}

void RVAppDelegate::logoutWarningDidEnd(int returnCode) {
    if (returnCode == kAlertFirstButtonReturn) logout();
}

}  // namespace vantrel

namespace vantrel {

void RVAppDelegate::addRemoveFavourite(
    const std::string& boilerplateId,
    std::function<void(std::optional<ordered_json>, std::optional<std::string>)> done) {
    // A done callback that is empty is allowed, and the reply is then dropped.
    api()->addRemoveFavourite({{"boilerplateId", boilerplateId}},
                              [done = std::move(done)](std::optional<ordered_json> reply,
                                                       std::optional<std::string> error) {
                                  if (done) done(std::move(reply), std::move(error));
                              });
}

}  // namespace vantrel
