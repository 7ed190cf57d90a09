/*
 * Carries out the shared path texts and file steps of a pass. The write, removal and date steps
 * each mark the file in the own-writes table and, except writes, in the file-date cache under its
 * lock. `writeText` hands its outcome to `settleWrite`, which asks `issueListed`; that builds the
 * set of listed issue paths once, on first use in the pass.
 */
#include "pipeline/PassFiles.h"

#include <filesystem>
#include <mutex>

#include "core/CaseInsensitive.h"
#include "core/Json.h"
#include "core/Log.h"
#include "core/ProjectWrite.h"
#include "pipeline/FileTimes.h"
#include "pipeline/ProjectWatcher.h"

namespace vantrel::passFiles {

std::string fileName(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string folderOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Trailing slashes are trimmed but a lone "/" stays, and "" or "/" gives 0. Example: root "/p/"
// and path "/p/a.css" give 3, while "/pa/x" gives 0, since the match must end at a "/".
std::size_t rootLength(const std::string& root, const std::string& path) {
    std::string base = root;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (base.empty() || base == "/") return 0;
    return path.starts_with(base + "/") ? base.size() + 1 : 0;
}

// A lowercased copy is searched and given the same replacements, so its positions stay aligned
// with `text`; `what` must already be lower case to match.
std::string replacingAllIgnoringCase(std::string text, const std::string& what, const std::string& with) {
    std::string lower = asciiLowercased(text);
    // The search resumes after the inserted text, so a replacement is never searched again.
    for (auto at = lower.find(what); at != std::string::npos; at = lower.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
        lower.replace(at, what.size(), with);
    }
    return text;
}

bool exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

void removeFile(PassState& state, const std::string& path) {
    std::error_code ec;
    // A failed removal is ignored; the record that follows then sees the file as it still is.
    std::filesystem::remove(path, ec);
    state.tables.ownWrites.record(path);
    // Gone by the pass's own hand: no later pass takes it for a deleted file.
    std::lock_guard lock(state.tables.fileCacheData);
    state.tables.fileCache.erase(path);
}

bool writeText(PassState& state, const Output& output, const std::string& text, std::string_view step) {
    // No issue is filed here: the project folder's own issue stands for every refused write.
    if (!state.projectFolderThere()) {
        logLine(std::string(step) + ": " + output.path + " was not written: the project folder is gone");
        return false;
    }
    std::string error;
    const bool written = projectWrite::write(state.root, output.path, text, output.madeFrom, &error);
    settleWrite(state, output.path, output.type, written ? std::nullopt : std::optional<std::string>(error), step);
    return written;
}

bool issueListed(PassState& state, const std::string& path) {
    // Issues listed later in the same pass are not seen, since the set is built only once.
    if (!state.listedIssuePaths) {
        state.listedIssuePaths.emplace();
        for (const auto& issue : state.watcher.knownIssues()) state.listedIssuePaths->insert(issue.filePath);
    }
    return state.listedIssuePaths->contains(path);
}

void settleWrite(PassState& state, const std::string& path, std::string_view type,
                 const std::optional<std::string>& failure, std::string_view step) {
    if (!failure) {
        state.tables.ownWrites.record(path);
        // The issue of an earlier write that failed goes with this report.
        if (issueListed(state, path)) state.processedPaths.push_back(path);
        return;
    }
    logLine(std::string(step) + ": " + path + " was not written: " + *failure);
    // One issue per path: the report replaces one that an earlier pass filed for it.
    CompileResult issue;
    issue.filePath = path;
    issue.type = std::string(type);
    issue.exception = *failure;
    state.compileErrors.push_back(std::move(issue));
    state.processedPaths.push_back(path);
}

bool makeFolder(const PassState& state, const std::string& folder, std::string_view step) {
    std::error_code ec;
    // An empty folder counts as already there.
    if (folder.empty() || std::filesystem::is_directory(folder, ec)) return true;
    // A folder outside the project is refused without a log line.
    if (!projectWrite::folderInside(state.root, folder) || !state.projectFolderThere()) return false;
    std::string error;
    if (projectWrite::makeFolder(state.root, folder, &error)) return true;
    logLine(std::string(step) + ": the folder " + folder + " could not be made: " + error);
    return false;
}

void cacheDate(PassState& state, const std::string& path) {
    auto stamp = fileTimes::stampOf(path);
    // No readable stamp leaves both tables unchanged.
    if (!stamp) return;
    state.tables.ownWrites.record(path);
    std::lock_guard lock(state.tables.fileCacheData);
    state.tables.fileCache[path] = *stamp;
}

}  // namespace vantrel::passFiles
