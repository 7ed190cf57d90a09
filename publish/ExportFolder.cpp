#include "publish/ExportFolder.h"

#include <mutex>
#include <set>

#include "core/Json.h"
#include "core/Log.h"
#include "platform/AppFolders.h"
#include "platform/ProjectBounds.h"
#include "platform/StateFile.h"

namespace vantrel::export_folder {
namespace fs = std::filesystem;
namespace {

constexpr const char* kRecordName = "export-folders.json";

std::mutex& recordLock() {
    static std::mutex lock;
    return lock;
}

fs::path recordFile() { return AppFolders::support() / kRecordName; }

// The real place of `output`: its folder's real path (the links on the way resolved) and its own
// name. The output itself may be a link: the export removes the link, never what it points at.
fs::path realPlace(const fs::path& output) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(output, ec).lexically_normal();
    fs::path folder = fs::weakly_canonical(absolute.parent_path(), ec);
    if (ec) folder = absolute.parent_path();
    return folder / absolute.filename();
}

// True when `path` lies below `folder` (both real and normal), on a component boundary.
bool isBelow(const fs::path& path, const fs::path& folder) {
    if (folder.empty()) return false;
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty()) continue;  // a trailing "/" of the folder
        if (p == path.end() || *p != *f) return false;
    }
    return p != path.end();
}

fs::path realFolder(const fs::path& folder) {
    std::error_code ec;
    fs::path real = fs::canonical(folder, ec);
    return ec ? fs::path() : real;
}

// Every entry below `folder` ("/"-separated, relative), links not followed.
std::set<std::string> entriesBelow(const fs::path& folder) {
    std::set<std::string> entries;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        entries.insert(it->path().lexically_relative(folder).generic_string());
    return entries;
}

ordered_json readRecord() {
    auto parsed = state_file::read(
        recordFile(), "export", [](const ordered_json& value) { return value.is_object(); },
        "starting with an empty record of export folders");
    return parsed ? std::move(*parsed) : ordered_json::object();
}

}  // namespace

std::optional<std::string> refusal(const fs::path& root, const fs::path& output) {
    const fs::path place = realPlace(output);
    const fs::path project = realFolder(root);
    if (isBelow(place, project)) return std::nullopt;
    const fs::path home = realFolder(AppFolders::home());
    if (!isBelow(place, home))
        return place.string() + " lies outside the project and the home folder: choose a folder inside the project";
    std::error_code ec;
    const auto status = fs::symlink_status(place, ec);
    if (!fs::exists(status)) return std::nullopt;
    if (!fs::is_directory(status)) return place.string() + " is not a folder the export made";
    const std::set<std::string> present = entriesBelow(place);
    if (present.empty()) return std::nullopt;
    std::set<std::string> made;
    {
        std::lock_guard lock(recordLock());
        const ordered_json record = readRecord();
        if (auto it = record.find(place.string()); it != record.end() && it->is_array())
            for (const auto& entry : *it)
                if (entry.is_string()) made.insert(entry.get<std::string>());
    }
    for (const auto& entry : present)
        if (!made.count(entry)) return place.string() + " holds files the export did not make (" + entry + ")";
    return std::nullopt;
}

DeploySource deploySource(const fs::path& root, const fs::path& output) {
    DeploySource source;
    source.folder = output;
    if ((source.refused = refusal(root, output))) return source;
    std::error_code ec;
    const auto status = fs::symlink_status(output, ec);
    if (!fs::is_directory(fs::status(output, ec))) {
        source.missing = true;
        return source;
    }
    const bool inProject = isBelow(realPlace(output), realFolder(root));
    // The export replaces a link in its place by a folder: one found there was put by someone
    // else, and a link out would send what it leads to.
    if (fs::is_symlink(status) && (!inProject || !servableRealPath(root, output))) {
        source.refused = realPlace(output).string() + " is a link that leads out of the project";
        return source;
    }
    source.bounds = inProject ? root : output;
    return source;
}

void recordFilled(const fs::path& root, const fs::path& output) {
    const fs::path place = realPlace(output);
    if (isBelow(place, realFolder(root))) return;
    ordered_json entries = ordered_json::array();
    for (const auto& entry : entriesBelow(place)) entries.push_back(entry);
    std::lock_guard lock(recordLock());
    ordered_json record = readRecord();
    record[place.string()] = std::move(entries);
    std::string error;
    if (!state_file::writeJson(recordFile(), record, &error)) logLine("export: the record of export folders was not kept: " + error);
}

}  // namespace vantrel::export_folder
