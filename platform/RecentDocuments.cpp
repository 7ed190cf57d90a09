/*
 * Reads and rewrites the recent-projects list as a whole on each change. list parses the state
 * file and keeps string entries up to the limit. add and remove edit that copy and pass it to
 * write, which logs a failed save rather than reporting it.
 */
#include "platform/RecentDocuments.h"

#include <algorithm>
#include "core/Json.h"
#include "core/Log.h"
#include "platform/AppFolders.h"
#include "platform/StateFile.h"

namespace vantrel {

std::filesystem::path RecentDocuments::defaultFile() { return AppFolders::data() / "recent-documents.json"; }

RecentDocuments::RecentDocuments(std::filesystem::path file) : file_(std::move(file)) {}

std::vector<std::string> RecentDocuments::list() const {
    std::vector<std::string> out;
    const auto parsed = state_file::read(
        file_, "recent projects", [](const ordered_json& value) { return value.is_array(); },
        "starting with an empty list");
    if (!parsed) return out;
    for (const auto& v : *parsed)
        if (v.is_string() && out.size() < kLimit) out.push_back(v.get<std::string>());
    return out;
}

void RecentDocuments::add(const std::string& folder) {
    // Example: "/a/b/../c/" normalizes to "/a/c/" and then loses its slash, giving "/a/c"; a
    // relative path such as "x" is ignored.
    std::string path = std::filesystem::path(folder).lexically_normal().string();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path.empty() || path.front() != '/') return;
    auto items = list();
    // Erasing first keeps each path once, so re-adding a listed folder moves it to the front.
    std::erase(items, path);
    items.insert(items.begin(), path);
    if (items.size() > kLimit) items.resize(kLimit);
    write(items);
}

void RecentDocuments::remove(const std::string& folder) {
    auto items = list();
    const auto before = items.size();
    // Matches the exact string as listed, without normalizing it as add does.
    std::erase(items, folder);
    if (items.size() != before) write(items);
}

void RecentDocuments::write(const std::vector<std::string>& items) {
    std::string error;
    if (!state_file::writeJson(file_, ordered_json(items), &error))
        logLine("could not write the recent projects: " + error);
}

}  // namespace vantrel
