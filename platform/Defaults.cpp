/*
 * Keeps a JSON object of user defaults in one file, in step with the disk: every read and change
 * first calls State::refresh, which reads and parses again only when the file's stat identity or
 * path differs from last time or it was modified in the last two seconds. Changes are applied to
 * the refreshed object and written whole through state_file::write. A file that cannot be read or
 * holds no JSON object goes to state_file::keepBroken and the object starts empty. One mutex in
 * State serialises all of it.
 */
#include "platform/Defaults.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/AppFolders.h"
#include "platform/StateFile.h"
#include "core/Log.h"

namespace fs = std::filesystem;

namespace vantrel {
namespace {

// What identifies one version of the file on disk.
struct FileIdentity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modified = 0;  // nanoseconds
    // Also nanoseconds, from st_ctim, which changes with the file's metadata as well as its
    // contents.
    std::int64_t changed = 0;

    bool operator==(const FileIdentity&) const = default;
};

std::int64_t nanoseconds(const timespec& t) {
    return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

FileIdentity identify(const fs::path& file) {
    struct stat st {};
    FileIdentity id;
    // A missing or unstattable file gives the default identity, exists false and all fields zero,
    // so two absent files compare equal.
    if (::stat(file.c_str(), &st) != 0) return id;
    id.exists = true;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.size = st.st_size;
    id.modified = nanoseconds(st.st_mtim);
    id.changed = nanoseconds(st.st_ctim);
    return id;
}

// File times tick coarsely: two writes within one tick may leave the same identity, so a file
// changed this recently is read again whatever its identity says.
bool changedRecently(const FileIdentity& id) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // Example: a file modified 1.5 s ago counts as recent and is read again; one modified 3 s ago
    // is trusted to its identity. A modification time in the future also counts as recent.
    return nanoseconds(now) - id.modified < 2'000'000'000;
}

std::optional<std::string> readBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // Only a hard stream error counts as unreadable; an empty file yields an empty string.
    if (in.bad()) return std::nullopt;
    return bytes.str();
}

}  // namespace

struct Defaults::State {
    mutable std::mutex mutex;
    fs::path file;            // the file of a bound instance
    fs::path loadedFrom;      // the file `values` came from
    FileIdentity identity;    // of `loadedFrom` when it was read or written
    std::string raw;          // the bytes last read
    ordered_json values = ordered_json::object();
    bool loaded = false;

    // Brings `values` up to date with the file at `target`. Called with the mutex held.
    void refresh(const fs::path& target) {
        const FileIdentity now = identify(target);
        // All four must hold to skip the read: a first call, a new path (standard() after the
        // environment moves), a changed identity or a recent modification each forces one.
        if (loaded && target == loadedFrom && now == identity && !changedRecently(now)) return;
        // Taken before loadedFrom is overwritten, so it tells whether raw still belongs to this
        // path.
        const bool samePlace = loaded && target == loadedFrom;
        loaded = true;
        loadedFrom = target;
        identity = now;
        if (!now.exists) {
            raw.clear();
            values = ordered_json::object();
            return;
        }
        auto bytes = readBytes(target);
        // Same bytes as last time at the same path: values is already right and the parse is
        // skipped.
        if (bytes && samePlace && *bytes == raw) return;
        std::string reason;
        if (!bytes) {
            reason = "unreadable";
        } else if (bytes->empty()) {
            raw.clear();
            values = ordered_json::object();
            return;
        } else if (auto parsed = json::parse(*bytes); !parsed) {
            reason = parsed.error;
        } else if (!parsed.value->is_object()) {
            reason = "the file holds no JSON object";
        } else {
            raw = std::move(*bytes);
            values = std::move(*parsed.value);
            return;
        }
        keepBroken(target, reason);
    }

    void keepBroken(const fs::path& target, const std::string& reason) {
        state_file::keepBroken(target, "defaults", reason, "starting with empty defaults");
        raw.clear();
        values = ordered_json::object();
        // Taken again because keepBroken may have moved the file, so the identity matches what is
        // now at target.
        identity = identify(target);
    }

    // Writes `values` to `target` with mode 0600. Called with the mutex held.
    bool write(const fs::path& target) {
        std::string error;
        const std::string text = json::pretty(values);
        if (!state_file::write(target, text, &error, true)) {
            logLine("defaults: " + error);
            return false;
        }
        // Recording the written bytes and the new identity lets the next refresh skip the read, or
        // within two seconds stop at the byte comparison.
        raw = text;
        identity = identify(target);
        return true;
    }
};

Defaults::Defaults(fs::path file) : state_(std::make_unique<State>()) {
    state_->file = std::move(file);
}

Defaults::~Defaults() = default;

Defaults& Defaults::standard() {
    static Defaults* store = [] {
        auto* made = new Defaults(fs::path());  // lives for the whole run
        // followsEnvironment_ makes path() work out standardPath() again on every call instead of
        // using file.
        made->followsEnvironment_ = true;
        return made;
    }();
    return *store;
}

fs::path Defaults::standardPath() { return AppFolders::config() / "defaults.json"; }

fs::path Defaults::path() const { return followsEnvironment_ ? standardPath() : state_->file; }

std::optional<ordered_json> Defaults::value(std::string_view key) const {
    const auto target = path();
    std::lock_guard lock(state_->mutex);
    state_->refresh(target);
    auto it = state_->values.find(std::string(key));
    if (it == state_->values.end() || it->is_null()) return std::nullopt;
    return *it;
}

std::optional<std::string> Defaults::string(std::string_view key) const {
    auto found = value(key);
    if (!found || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

std::optional<bool> Defaults::boolean(std::string_view key) const {
    auto found = value(key);
    if (!found || !found->is_boolean()) return std::nullopt;
    return found->get<bool>();
}

std::optional<double> Defaults::number(std::string_view key) const {
    auto found = value(key);
    if (!found || !found->is_number()) return std::nullopt;
    return found->get<double>();
}

bool Defaults::setValue(std::string_view key, const ordered_json& value) {
    const auto target = path();
    std::lock_guard lock(state_->mutex);
    state_->refresh(target);
    if (value.is_null()) {
        // Removing a key that is absent succeeds without writing the file.
        if (!state_->values.contains(std::string(key))) return true;
        state_->values.erase(std::string(key));
    } else {
        state_->values[std::string(key)] = value;
    }
    // On a failed write the change stays in values, yet the call reports false.
    return state_->write(target);
}

bool Defaults::setString(std::string_view key, std::string_view value) {
    return setValue(key, std::string(value));
}

bool Defaults::setBool(std::string_view key, bool value) { return setValue(key, value); }

bool Defaults::setNumber(std::string_view key, double value) {
    // Whole numbers are kept as integers so the file reads 7774, not 7774.0.
    if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < 9.0e15) {
        // Below 9.0e15 a double holds every integer exactly (up to 2^53), so the cast loses
        // nothing; 0.5 or 1e20 stay doubles.
        return setValue(key, static_cast<std::int64_t>(value));
    }
    if (!std::isfinite(value)) return false;  // JSON has no infinities or NaN
    return setValue(key, value);
}

bool Defaults::remove(std::string_view key) { return setValue(key, nullptr); }

ordered_json Defaults::snapshot() const {
    const auto target = path();
    std::lock_guard lock(state_->mutex);
    state_->refresh(target);
    return state_->values;
}

}  // namespace vantrel
