#include "app/SettingsFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/CaseInsensitive.h"
#include "core/SettingsKeys.h"
#include "core/Utilities.h"
#include "core/Log.h"
#include "core/ProjectWrite.h"

namespace vantrel::settings_file {

namespace fs = std::filesystem;

fs::path in(const fs::path& folder) { return folder / settings_key::kFileName; }

std::optional<std::string> read(const fs::path& file) {
    return Utilities::stringWithContentsOfFile(file, settings_key::kLargestFile);
}

bool write(const fs::path& file, const ordered_json& object) {
    // Never a file that `read` would refuse: pretty-printed when that fits the limit, else on one
    // line, else not written at all.
    std::string text = json::pretty(object);
    if (text.size() > settings_key::kLargestFile) text = json::dump(object);
    if (text.size() > settings_key::kLargestFile) {
        logLine("could not write " + file.string() + ": the settings would be larger than " +
                std::to_string(settings_key::kLargestFile) + " bytes");
        return false;
    }
    return writeText(file, text);
}

bool writeText(const fs::path& file, std::string_view text) {
    const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    std::string error;
    if (projectWrite::write(folder, file, text, {}, &error)) return true;
    // A settings file that the rule refuses (a link out of the project, or to a source): read
    // as it is, never written through. Said once per file and run, not at every write.
    if (!projectWrite::refusal(folder, file)) {
        logLine("could not write " + file.string() + ": " + error);
        return false;
    }
    static std::mutex noted;
    static std::set<std::string> said;
    std::lock_guard lock(noted);
    if (said.insert(file.string()).second)
        logLine("settings: " + error + "; the settings are read from it but never written through it");
    return false;
}

namespace {
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

mode_t newFileMode() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}
}  // namespace

Created createNew(const fs::path& file, const ordered_json& object) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) == 0) return Created::alreadyThere;
    fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    std::string name = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        logLine("could not write " + file.string() + ": " + std::strerror(errno));
        return Created::failed;
    }
    ::fchmod(fd, newFileMode());
    bool ok = writeAll(fd, json::pretty(object)) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    // A hard link never replaces an existing name: whoever created the file first keeps it.
    int linked = ok ? ::link(name.c_str(), file.c_str()) : -1;
    int linkError = errno;
    ::unlink(name.c_str());
    if (linked == 0) return Created::created;
    if (ok && linkError == EEXIST) return Created::alreadyThere;
    logLine("could not write " + file.string() + ": " + std::strerror(ok ? linkError : errno));
    return Created::failed;
}

bool setKey(const fs::path& file, std::string_view key, ordered_json value) {
    std::lock_guard lock(rewriteLock());
    const auto text = read(file);
    if (!text || text->empty()) return false;
    // Numbers as written: every value but the one set goes back as it was.
    auto parsed = json::parse(*text, json::Numbers::asWritten);
    if (!parsed || !parsed.value->is_object()) return false;
    ordered_json object = std::move(*parsed.value);
    // A key that already holds the value leaves the file as it is: no write, no new date, no pass.
    if (const ordered_json* held = objectForCaseInsensitiveKey(object, key); held && *held == value) return true;
    setObjectForCaseInsensitiveKey(object, std::move(value), key);
    return write(file, object);
}

std::mutex& rewriteLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace vantrel::settings_file
