/*
 * Helpers that the GitHub Pages preparation and push share: checking guid folder names, finding
 * and creating the private staging folders under the cache, naming a project's credential entry,
 * building the README text and the HTTPS remote, reading text settings in any case, and recovering
 * a password from a signed token. createStagingRepository initializes a Git repository and makes a
 * first commit only when the wanted branch is absent. ensurePrivateFolder calls mkdir without
 * parents, so a guid folder needs ensureStagingRoot to have run first.
 */
#include "publish/GithubPages.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Ascii.h"
#include "core/CaseInsensitive.h"
#include "core/Log.h"
#include "core/Text.h"
#include "core/Utilities.h"
#include "platform/AppFolders.h"
#include "publish/git/Git.h"

namespace vantrel::github_pages {
namespace fs = std::filesystem;

bool isGuid(std::string_view guid) {
    if (guid.size() != 36) return false;
    for (size_t i = 0; i < guid.size(); ++i) {
        const char c = guid[i];
        // Positions 8, 13, 18 and 23 are the hyphens of the 8-4-4-4-12 layout and every other one
        // must be a hex digit, so no name holding "/" or "." can pass.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!ascii::isHexDigit(c)) {
            return false;
        }
    }
    return true;
}

fs::path stagingRoot() { return AppFolders::cache() / "GithubPages"; }

bool isOwnFolder(const fs::path& path) {
    struct stat st {};
    // lstat does not follow links, so a link to a folder fails S_ISDIR; the owner must match the
    // real user id.
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

std::optional<std::string> ensurePrivateFolder(const fs::path& folder) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) {
        // EEXIST is tolerated because the folder can appear between lstat and mkdir; isOwnFolder
        // then judges whatever stands there.
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return "cannot create " + folder.string() + ": " + std::strerror(errno);
    }
    if (!isOwnFolder(folder)) return folder.string() + " is not a folder of this user";
    return std::nullopt;
}

std::optional<std::string> ensureStagingRoot() {
    const fs::path root = stagingRoot();
    const fs::path vantrel = root.parent_path();
    std::error_code ec;
    // The cache folder itself is the user's to arrange (it may be a link).
    fs::create_directories(vantrel.parent_path(), ec);
    if (auto e = ensurePrivateFolder(vantrel)) return e;
    if (auto e = ensurePrivateFolder(root)) return e;
    // mkdir's mode applies only to a new folder and is reduced by the umask, so an existing or
    // masked root is made 0700 here.
    if (::chmod(root.c_str(), 0700) != 0) return "cannot make " + root.string() + " private";
    return std::nullopt;
}

std::string credentialName(const fs::path& projectFolder) {
    std::error_code ec;
    fs::path canonical = fs::weakly_canonical(projectFolder, ec);
    if (ec) canonical = projectFolder.lexically_normal();
    std::string text = canonical.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    if (text != "/") text += "/";
    return "github-pages:" + text;
}

std::string readme(const std::string& projectName, const std::string& description, const std::string& productUrl) {
    return "# " + projectName + "\n\n" + description + "\n\nAuto commited via [Vantrel](" + productUrl + ")";
}

std::string hostOf(std::string_view webUrl) {
    const auto scheme = webUrl.find("://");
    std::string_view rest = scheme == std::string_view::npos ? webUrl : webUrl.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
    return std::string(rest);
}

std::string remoteUrl(std::string repoUrl, const std::string& githubHost) {
    repoUrl = text::replacingAll(repoUrl, "https://", "");
    repoUrl = text::replacingAll(repoUrl, "http://", "");
    if (!githubHost.empty()) repoUrl = text::replacingAll(repoUrl, "git@" + githubHost + ":", githubHost + "/");
    return "https://" + repoUrl;
}

std::optional<std::string> textFor(const ordered_json& object, std::string_view key) {
    const ordered_json* value = objectForCaseInsensitiveKey(object, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

}  // namespace vantrel::github_pages

namespace vantrel::github_pages {

bool createStagingRepository(const fs::path& staging, const std::string& branch, const std::string& name,
                             const std::string& email, const std::string& message) {
    git::Outcome outcome;
    auto repo = git::Repository::init(staging, &outcome);
    if (!repo) {
        logLine("GitHub Pages: cannot create the staging repository: " + outcome.error);
        return false;
    }
    if (repo->hasBranch(branch)) return true;
    auto signature = git::Signature::now(name, email, &outcome);
    if (!signature) {
        logLine("GitHub Pages: " + outcome.error);
        // The repository exists even though nothing was committed, so true is still returned.
        return true;
    }
    if (auto pointed = repo->pointHeadAt(branch); !pointed) logLine("GitHub Pages: " + pointed.error);
    if (repo->hasBranch(branch)) return true;
    auto index = repo->index(&outcome);
    if (!index) {
        logLine("GitHub Pages: " + outcome.error);
        return true;
    }
    index->read();
    if (auto added = index->addByPath("README.md"); !added) logLine("GitHub Pages: " + added.error);
    // The staged README must be written back before writeTree, which builds the tree from the
    // index.
    index->write();
    auto tree = index->writeTree(&outcome);
    // No parents are given, so this is the root commit of the branch that HEAD was pointed at.
    if (!tree || !repo->commit("HEAD", *signature, message, *tree, {}, &outcome))
        logLine("GitHub Pages: the first commit failed: " + outcome.error);
    return true;
}

std::optional<std::string> passwordFromToken(const ordered_json& settings, const std::optional<std::string>& userid) {
    const auto token = textFor(settings, "password");
    if (!token || !userid) return std::nullopt;
    const auto key = Utilities::tokenKeyForUser(*userid);
    if (!key) return std::nullopt;
    // The key comes from the account id; the password is read from the decrypted payload's exact
    // "password" key.
    const auto payload = Utilities::decryptToken(*token, *key, true);
    return payload ? json::stringAt(*payload, "password") : std::nullopt;
}

}  // namespace vantrel::github_pages
