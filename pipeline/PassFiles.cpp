#include "pipeline/PassFiles.h"

#include <filesystem>
#include <mutex>

#include "core/CaseInsensitive.h"
#include "core/Json.h"
#include "core/Log.h"
#include "pipeline/FileTimes.h"

namespace vantrel::passFiles {

std::string fileName(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string folderOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string replacingAllIgnoringCase(std::string text, const std::string& what, const std::string& with) {
    std::string lower = asciiLowercased(text);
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
    std::filesystem::remove(path, ec);
    state.tables.ownWrites.record(path);
    // Gone by the pass's own hand: no later pass takes it for a deleted file.
    std::lock_guard lock(state.tables.fileCacheData);
    state.tables.fileCache.erase(path);
}

bool writeText(PassState& state, const std::string& path, const std::string& text, std::string_view step) {
    std::string error;
    if (json::writeFileAtomically(path, text, &error)) {
        state.tables.ownWrites.record(path);
        return true;
    }
    logLine(std::string(step) + ": " + path + " was not written: " + error);
    return false;
}

void cacheDate(PassState& state, const std::string& path) {
    auto date = fileTimes::modifiedNs(path);
    if (!date) return;
    state.tables.ownWrites.record(path);
    std::lock_guard lock(state.tables.fileCacheData);
    state.tables.fileCache[path] = *date;
}

}  // namespace vantrel::passFiles
