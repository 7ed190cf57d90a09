#include "publish/GithubPagesPush.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sys/stat.h>

#include "core/CaseInsensitive.h"
#include "core/Json.h"
#include "core/Log.h"
#include "platform/MainQueue.h"
#include "platform/ProjectBounds.h"
#include "publish/ExportFolder.h"
#include "publish/GithubPages.h"
#include "publish/HtmlEngine.h"
#include "publish/ProjectQueue.h"
#include "publish/git/Git.h"
#include "publish/git/Remote.h"

namespace vantrel {
namespace fs = std::filesystem;
using namespace github_pages;

namespace {

using Clock = std::chrono::steady_clock;
double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string nonEmptyOr(std::optional<std::string> value, const char* fallback) {
    return value && !value->empty() ? *value : std::string(fallback);
}

// Whether two regular files hold the same bytes.
bool sameBytes(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    const auto size = fs::file_size(a, ec);
    if (ec || fs::file_size(b, ec) != size || ec) return false;
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    if (!x || !y) return false;
    char bx[65536], by[65536];
    while (x && y) {
        x.read(bx, sizeof bx);
        y.read(by, sizeof by);
        if (x.gcount() != y.gcount() || std::memcmp(bx, by, static_cast<size_t>(x.gcount())) != 0) return false;
    }
    return x.eof() && y.eof();
}

// Makes the folder `target` hold what `source` holds and nothing else; at the top, ".git" is
// neither copied nor removed (it is the staging repository's own). A symbolic link that `bounds`
// carries (into the project, to no hidden name nor the settings file) arrives as what it leads
// to, under its own name: a file as a file, a folder as a folder, unless it leads back to a folder
// the walk is in (`trail`); other links are left out. Below a linked folder every entry must be
// carried by `bounds` too, so a link to the project's folder brings neither its settings file nor
// its hidden files. An entry that cannot be copied or removed is logged and named in `failed`
// (the first one with its reason), and the walk goes on: the push must not go out without it.
void mirror(const fs::path& source, const fs::path& target, bool top, const ProjectBounds& bounds, FolderTrail& trail,
            std::optional<std::string>& failed) {
    const auto fail = [&failed](const std::string& line, const std::error_code& e) {
        logLine("GitHub Pages: " + line + (e ? ": " + e.message() : std::string()));
        if (!failed) failed = line + (e ? ": " + e.message() : std::string());
    };
    std::error_code ec;
    std::set<std::string> names;
    for (fs::directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path from = it->path();
        const std::string name = from.filename().string();
        if (top && name == ".git") continue;
        const fs::path to = target / name;
        std::error_code e;
        auto fromStatus = fs::symlink_status(from, e);
        const bool linked = fs::is_symlink(fromStatus);
        if (linked) fromStatus = fs::status(from, e);
        const bool isFolder = fs::is_directory(fromStatus);
        if (!trail.take(bounds, from, linked, isFolder)) {
            if (linked) logLine("GitHub Pages: left out " + from.string() + " (a link the export may not follow)");
            continue;
        }
        names.insert(name);
        const auto toStatus = fs::symlink_status(to, e);
        const bool toExists = toStatus.type() != fs::file_type::not_found && toStatus.type() != fs::file_type::none;
        e.clear();  // a missing `to` is no failure
        if (isFolder) {
            if (!fs::is_directory(toStatus)) {
                if (toExists) fs::remove_all(to, e);
                if (!e) fs::create_directory(to, e);
                if (e) {
                    fail("could not make the folder " + to.string(), e);
                    trail.leave();
                    continue;
                }
            }
            mirror(from, to, false, bounds, trail, failed);
            trail.leave();
            continue;
        }
        if (fs::is_regular_file(fromStatus) && fs::is_regular_file(toStatus) && sameBytes(from, to)) continue;
        if (toExists) fs::remove_all(to, e);
        if (e) {
            fail("could not move file " + from.string(), e);
            continue;
        }
        if (fs::is_regular_file(fromStatus)) fs::copy_file(from, to, e);
        else fs::copy(from, to, fs::copy_options::copy_symlinks, e);
        if (e) {
            // A part written before the failure is no copy: it goes, so that nothing half
            // written is taken for the file.
            std::error_code ignored;
            fs::remove(to, ignored);
            fail("could not move file " + from.string(), e);
        }
    }
    if (ec) fail("could not read the folder " + source.string(), ec);
    std::vector<fs::path> gone;
    for (fs::directory_iterator it(target, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (top && name == ".git") continue;
        if (!names.count(name)) gone.push_back(it->path());
    }
    if (ec) fail("could not read the folder " + target.string(), ec);
    for (const auto& path : gone) {
        std::error_code e;
        fs::remove_all(path, e);
        if (e) fail("could not remove file " + path.string(), e);
    }
}

}  // namespace

void GithubPagesPush::deploy(const std::string& root, Config::Snapshot config, ordered_json settings) {
    auto self = shared_from_this();
    if (!config) config = std::make_shared<const ConfigValues>();
    if (!queue_.post(root, [self, root, config, settings = std::move(settings)] { self->run(root, *config, settings); }))
        logLine("GitHub Pages: not started, the application is quitting");
}

void GithubPagesPush::run(const std::string& root, const ConfigValues& config, const ordered_json& settings) {
    counts_ = {};
    timings_ = {};
    bool ended = false;
    const auto error = steps(root, config, settings, ended);
    if (ended) return;
    if (queue_.stopping()) {
        if (error) logLine("GitHub Pages: not finished: " + *error);
        return;
    }
    finish(error);
}

void GithubPagesPush::finish(const std::optional<std::string>& error) {
    const Counts counts = counts_;
    auto host = host_;
    queue_.runOnMain([host, error, counts] {
        host->wakeUpDashboard();
        StatusReport report;
        if (error) {
            CompileResult issue;
            issue.filePath = kPushIssue;
            issue.type = kResultWarning;
            issue.created = CompileResult::Clock::now();
            issue.exception = *error;
            report.status = "500";
            report.compileErrors.push_back(std::move(issue));
            report.processedPaths = {kPushIssue};
        } else {
            char line[256];
            std::snprintf(line, sizeof line,
                          "GitHub Pages: Successfully pushed, it can take up to 10 minutes for changes to appear "
                          "online (Added:%d, Updated:%d, Deleted:%d)",
                          counts.added, counts.updated, counts.deleted);
            host->updateActivityLog(line);
            report.status = "200";
        }
        MainQueue::post([host, report = std::move(report)]() mutable { host->updateStatusBar(std::move(report)); });
    });
}

std::optional<std::string> GithubPagesPush::steps(const std::string& root, const ConfigValues& config,
                                                  const ordered_json& settings, bool& ended) {
    // 1. The login and the target.
    const std::string username = textFor(settings, "username").value_or("");
    const std::string password = json::stringAt(settings, "decryptedpassword").value_or("");
    const ordered_json* group = objectForCaseInsensitiveKey(settings, "gitHubPages");
    if (!group || !group->is_object()) return std::string(kSetupMessage);
    const auto guid = textFor(*group, "guid");
    if (!guid || !isGuid(*guid)) return std::string(kSetupMessage);
    const std::string firstBranch = nonEmptyOr(textFor(settings, "branch"), kFirstBranch);
    const std::string target = nonEmptyOr(json::stringAt(*group, "branch"), kFirstBranch);
    const std::string name = textFor(settings, "name").value_or("");
    const std::string email = textFor(settings, "email").value_or("");

    // 2-3. The staging folder and its repository.
    if (auto e = ensureStagingRoot()) return *e;
    const fs::path staging = stagingRoot() / *guid;
    const fs::path gitFolder = staging / ".git";
    struct stat st {};
    if (::lstat(staging.c_str(), &st) != 0) {
        logLine("GitHub Pages: repo dir not there for some reason");
        if (auto e = ensurePrivateFolder(staging)) return *e;
    } else if (!isOwnFolder(staging)) {
        logLine("GitHub Pages: Cannot proceed!");
        return "Cannot proceed! " + staging.string() + " is not a folder";
    }
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(gitFolder, ec))) createStagingRepository(staging, firstBranch, name, email, "vantrel");

    // 4. The export, where the export's own rule lets it be (publish/ExportFolder.h).
    const export_folder::DeploySource from = export_folder::deploySource(root, exportFolderOf(root, config));
    if (from.refused) return *from.refused;
    if (from.missing) {
        ended = true;
        auto host = host_;
        queue_.runOnMain([host] {
            host->generalError(kNoExport);
            StatusReport report;
            report.status = "200";
            MainQueue::post([host, report = std::move(report)]() mutable { host->updateStatusBar(std::move(report)); });
        });
        return std::nullopt;
    }

    // 5. The repository, made anew when it cannot be opened.
    git::Outcome outcome;
    auto repo = git::Repository::open(gitFolder, &outcome);
    if (!repo) {
        logLine("GitHub Pages: the staging repository is unreadable, making it anew: " + outcome.error);
        fs::remove_all(gitFolder, ec);
        createStagingRepository(staging, firstBranch, name, email, "vantrel");
        repo = git::Repository::open(gitFolder, &outcome);
        if (!repo) return outcome.error;
    }

    // The remote's tip of the target branch first: when it holds commits the local branch lacks,
    // the local branch starts from it, so the push below never has to replace anything.
    auto started = Clock::now();
    const std::string branchRef = "refs/heads/" + target;
    const std::string url = remoteUrl(textFor(*group, "repoUrl").value_or(""), site_.githubHost);
    auto remote = git::Remote::anonymous(*repo, url, &outcome);
    if (!remote) return outcome.error;
    remote->setCredentials(username, password);
    remote->setLimits({.stall = site_.stallLimit, .stop = queue_.stopToken()});
    if (auto fetched = remote->fetch({branchRef}); !fetched) return fetched.error;
    if (auto remoteTip = remote->advertised(branchRef); remoteTip && repo->has(*remoteTip)) {
        auto local = repo->lookupBranch(target);
        auto localTip = local ? local->target() : std::nullopt;
        if (!localTip || !repo->contains(*localTip, *remoteTip)) {
            if (localTip) logLine("GitHub Pages: " + target + " starts again from the remote's tip");
            if (auto moved = repo->setBranch(target, *remoteTip, "vantrel: the remote's tip"); !moved)
                return moved.error;
        }
    }
    timings_.fetch = secondsSince(started);

    // 7. The target branch, when it exists here.
    started = Clock::now();
    // A checkout that failed leaves the working folder and the index in no known state: what
    // the status walk would count from them is not what the branch and the export differ by.
    if (repo->hasBranch(target)) {
        if (auto out = repo->checkoutBranch(target); !out) {
            logLine("GitHub Pages: checkout failed: " + out.error);
            return "checkout failed: " + out.error;
        }
    }

    // 8. The current branch and the index.
    auto head = repo->head();
    auto index = repo->index(&outcome);
    if (!index) return outcome.error;

    // 6, 9-10, after the checkout: the working folder comes to hold exactly the export, so what
    // the branch brought and the export lacks goes too. Files already equal stay untouched (the
    // status walk then need not read them again).
    const ProjectBounds bounds(from.bounds);
    if (!bounds.carries(from.folder)) return from.folder.string() + " is a link that leads out of the project";
    FolderTrail trail(from.folder);
    std::optional<std::string> notCopied;
    mirror(from.folder, staging, true, bounds, trail, notCopied);
    if (notCopied) return *notCopied;

    // 11. The README, when the export brings none.
    bool hasReadme = false;
    for (fs::directory_iterator it(staging, ec), end; !ec && it != end; it.increment(ec))
        if (equalsIgnoringCase(it->path().filename().string(), "README.MD")) hasReadme = true;
    if (!hasReadme) {
        const std::string text = readme(config.projectName.value_or(""), config.projectDescription.value_or(""),
                                        site_.productUrl);
        std::string why;
        if (!json::writeFileAtomically(staging / "README.md", text, &why)) {
            logLine("GitHub Pages: README: " + why);
            return "could not write " + (staging / "README.md").string() + ": " + why;
        }
    } else {
        logLine("GitHub Pages: the export has its own README");
    }
    timings_.copy = secondsSince(started);

    // 12. Every change of the working folder into the index, counted. A change that cannot be
    // recorded ends the push (nothing is committed): a file left out would be counted and
    // reported as pushed while the remote kept its old bytes.
    started = Clock::now();
    const unsigned int flags = GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_INCLUDE_IGNORED |
                               GIT_STATUS_OPT_RECURSE_UNTRACKED_DIRS;
    std::optional<std::string> notAdded;
    auto record = [&](const git::Outcome& recorded, const std::string& path, int& count) {
        if (recorded) {
            ++count;
        } else if (!notAdded) {
            notAdded = "could not add " + path + " to the commit: " + recorded.error;
            logLine("GitHub Pages: " + *notAdded);
        }
    };
    auto walked = repo->walkStatus(flags, [&](const git::StatusEntry& e) {
        switch (e.indexToWorkdir) {
            case GIT_DELTA_UNTRACKED:
            case GIT_DELTA_ADDED:
                record(index->addByPath(e.path), e.path, counts_.added);
                break;
            case GIT_DELTA_MODIFIED:
                record(index->addByPath(e.path), e.path, counts_.updated);
                break;
            case GIT_DELTA_DELETED:
                record(index->removeByPath(e.path), e.path, counts_.deleted);
                break;
            default:
                break;
        }
    });
    if (!walked) {
        logLine("GitHub Pages: status: " + walked.error);
        return "could not list the changes of " + staging.string() + ": " + walked.error;
    }
    if (notAdded) {
        counts_ = {};
        return *notAdded;
    }
    timings_.status = secondsSince(started);

    // 13-16. The commit on the branch's tip, or the branch's first commit.
    started = Clock::now();
    auto signature = git::Signature::now(name, email, &outcome);
    if (!signature) return outcome.error;
    std::vector<git::Oid> parents;
    if (repo->hasBranch(target)) {
        if (head) {
            if (auto tip = head->target()) parents.push_back(*tip);
        }
    } else if (auto pointed = repo->pointHeadAt(target); !pointed) {
        return pointed.error;
    }
    if (auto written = index->write(); !written) return written.error;
    auto tree = index->writeTree(&outcome);
    if (!tree) return outcome.error;
    if (!repo->commit("HEAD", *signature, "auto commit (vantrel)", *tree, parents, &outcome)) return outcome.error;
    timings_.commit = secondsSince(started);

    // 17-18. The push, never forced.
    started = Clock::now();
    auto pushed = remote->push({branchRef + ":" + branchRef});
    timings_.transfer = secondsSince(started);
    if (!pushed) return pushed.error;
    return std::nullopt;
}

}  // namespace vantrel
