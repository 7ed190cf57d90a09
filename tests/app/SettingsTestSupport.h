#pragma once
// Small helpers for the settings tests: a private folder that is removed afterwards, and files
// written into it.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "app/UtilitiesSettings.h"
#include "app/SettingsFile.h"
#include "core/Utilities.h"
#include "doubles/SettingsDoubles.h"
#include "core/Json.h"

namespace vantrel::testing {

// A private folder for project folders, removed with its contents at the end.
class ProjectsFolder {
public:
    ProjectsFolder() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/vantrel-settings-XXXXXX";
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~ProjectsFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ProjectsFolder(const ProjectsFolder&) = delete;
    ProjectsFolder& operator=(const ProjectsFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // A project folder below this one, made when missing; the text ends with "/".
    std::string project(const std::string& name) const {
        std::filesystem::create_directories(path_ / name);
        return (path_ / name).string() + "/";
    }

private:
    std::filesystem::path path_;
};

inline void writeText(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

inline ordered_json readJson(const std::filesystem::path& file) {
    auto parsed = json::parseFile(file);
    return parsed ? *parsed.value : ordered_json("<unreadable>");
}

// Opens a project the way the shell does: remember the folder, load with true as migrated, and
// migrate the file once it loaded.
inline std::string openProject(SettingsBench& bench, const std::string& folder, const std::string& settings) {
    writeText(settings_file::in(folder), settings);
    bench.remember(folder);
    auto file = settings_file::in(folder);
    return Utilities::loadThenFixTheConfig(
        folder, [&](const std::optional<std::string>& text) { return bench.app().setupConfig(text, file, true); });
}

// Reloads the open project after its file changed.
inline std::string reloadProject(SettingsBench& bench, const std::string& settings) {
    auto file = settings_file::in(*bench.remembered());
    writeText(file, settings);
    return bench.app().setupConfig(settings_file::read(file), file, false);
}

}  // namespace vantrel::testing
