#pragma once
// Keeps a project's ".githubsettings" ready for the GitHub Pages push: the build pass hands it
// the file's path with its own issue and processed-paths lists, and every problem found becomes
// an issue in that list. It never throws and keeps no state.
#include <string>
#include <vector>

#include "core/CompileResult.h"

namespace vantrel {

class GithubPagesPreparation {
public:
    virtual ~GithubPagesPreparation() = default;
    // Runs on the build pass's thread.
    virtual void checkGithubPages(const std::string& settingsPath, std::vector<CompileResult>& compileErrors,
                                  std::vector<std::string>& processedPaths) = 0;
};

// Reports a file that is not JSON and a GitHub Pages group without "repoUrl"; moving the
// password into the credential store and making the staging repository are not built yet.
class InterimGithubPagesPreparation final : public GithubPagesPreparation {
public:
    void checkGithubPages(const std::string& settingsPath, std::vector<CompileResult>& compileErrors,
                          std::vector<std::string>& processedPaths) override;
};

}  // namespace vantrel
