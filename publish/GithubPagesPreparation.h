#pragma once
// Keeps a project's ".githubsettings" ready for the GitHub Pages push: the build pass hands it
// the file's path with its own issue and processed-paths lists, and every problem found becomes
// an issue in that list. It never throws and keeps no state.
#include <memory>
#include <string>
#include <vector>

#include "core/CompileResult.h"

namespace vantrel {

class Config;
class CredentialStore;
class Defaults;

class GithubPagesPreparation {
public:
    virtual ~GithubPagesPreparation() = default;
    // Runs on the build pass's thread.
    virtual void checkGithubPages(const std::string& settingsPath, std::vector<CompileResult>& compileErrors,
                                  std::vector<std::string>& processedPaths) = 0;
};

// The checks of the preparation alone, with no lasting effect: a file that is not JSON and a
// GitHub Pages group without "repoUrl" become issues; nothing is stored, written or made. The
// build pass's own tests use it where the preparation's effects are not the point.
class InterimGithubPagesPreparation final : public GithubPagesPreparation {
public:
    void checkGithubPages(const std::string& settingsPath, std::vector<CompileResult>& compileErrors,
                          std::vector<std::string>& processedPaths) override;
};

// The preparation of the program. For a file with a "gitHubPages" group it:
// - reports a file that is not JSON (without quoting it: it may hold the password);
// - moves a typed password (or one in the earlier signed-token form) into the credential store
//   (publish/GithubPages.h names the entry) and empties "password" in the file; when storing
//   fails the file keeps it and an issue says why;
// - the first time the group has a "repoUrl" and no "guid", makes the staging repository (its
//   README and the commit "initial commit (vantrel)" on "gh-pages") and writes the new guid into
//   the group. A guid that is there already, whatever its form, is left alone.
// Files are rewritten atomically as indented JSON with their key order kept, under the project's
// write rule (core/ProjectWrite.h): a ".githubsettings" that leads out of the project (a link to a
// file other projects share) or to a source is read but never written through. Such a file gets
// one issue naming it and saying what was left undone; its password stays in it (a copy is still
// stored for this project, so its deploy can reach it), and no staging repository is made, since
// its guid could not be written down.
class StagingGithubPagesPreparation final : public GithubPagesPreparation {
public:
    // `config` gives the README's project name and description; `defaults` the account id
    // ("userid") that earlier signed tokens were signed for. All borrowed.
    StagingGithubPagesPreparation(const Config& config, Defaults& defaults, std::shared_ptr<CredentialStore> store,
                                  std::string productUrl);
    void checkGithubPages(const std::string& settingsPath, std::vector<CompileResult>& compileErrors,
                          std::vector<std::string>& processedPaths) override;

private:
    const Config& config_;
    Defaults& defaults_;
    std::shared_ptr<CredentialStore> store_;
    std::string productUrl_;
};

}  // namespace vantrel
