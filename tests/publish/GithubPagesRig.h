#pragma once
// What the GitHub Pages tests share: a private cache folder (XDG_CACHE_HOME) for the staging
// repositories, a project folder with its ".githubsettings", an in-memory credential store, the
// user defaults of the run and a main loop of the test's thread.
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "core/Config.h"
#include "core/Json.h"
#include "platform/CredentialStore.h"
#include "platform/Defaults.h"
#include "platform/MainQueue.h"
#include "platform/doubles/MemoryCredentialStore.h"
#include "publish/GitServers.h"
#include "publish/GithubPages.h"

namespace vantrel::testing {

struct GithubPagesRig {
    GitScratchFolder scratch;
    std::filesystem::path cache = scratch.path / "cache";
    std::filesystem::path project = scratch.path / "project";
    std::filesystem::path settingsFile = project / ".githubsettings";
    std::shared_ptr<LoopQueue> loop = MainQueue::installLoop();
    std::shared_ptr<MemoryCredentialStore> store = std::make_shared<MemoryCredentialStore>();
    Defaults defaults{scratch.path / "config" / "defaults.json"};
    Config config{[] {
        ConfigValues v;
        v.projectName = "Blog";
        v.projectDescription = "A clean blog";
        return v;
    }()};

    GithubPagesRig() {
        ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
        std::filesystem::create_directories(project);
        config.setRoot(project.string() + "/");
        CredentialStore::install(store);
    }
    ~GithubPagesRig() {
        CredentialStore::install(nullptr);
        MainQueue::install(nullptr);
        ::unsetenv("XDG_CACHE_HOME");
    }

    void writeSettings(const ordered_json& settings) { writeFile(settingsFile, json::pretty(settings)); }
    ordered_json settings() const { return *json::parse(readFile(settingsFile)).value; }
    std::filesystem::path staging(const std::string& guid) const { return github_pages::stagingRoot() / guid; }
};

}  // namespace vantrel::testing
