/*
 * Reads and writes the program's JSON state files. read sorts a present file into usable, empty or
 * broken, and hands broken ones to keepBroken, which renames them aside. write works through a
 * descriptor of the file's folder, so the link check, the mode change and the final whole-file
 * write all act on that same folder.
 */
#include "platform/StateFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <system_error>

#include "core/Fd.h"
#include "core/Log.h"

namespace fs = std::filesystem;

namespace vantrel::state_file {

void keepBroken(const fs::path& file, const std::string& what, const std::string& reason, const std::string& then) {
    fs::path aside = file;
    aside += ".broken";
    std::error_code ec;
    fs::rename(file, aside, ec);
    logLine(what + ": " + file.string() + " cannot be read (" + reason + "); " +
            (ec ? "it could not be moved aside: " + ec.message() : "kept as " + aside.filename().string()) + "; " +
            then);
}

std::optional<ordered_json> read(const fs::path& file, const std::string& what, bool (*fits)(const ordered_json&),
                                 const std::string& then) {
    std::error_code ec;
    const auto status = fs::status(file, ec);
    // A missing file, or one whose status cannot be taken, counts as absent and is left alone.
    if (!fs::exists(status)) return std::nullopt;
    std::string reason;
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    if (in) bytes << in.rdbuf();
    // A folder at this path is broken, not missing: it is reported as unreadable and moved aside.
    if (!in || in.bad() || fs::is_directory(status)) {
        reason = "unreadable";
    } else if (bytes.str().empty()) {
        return std::nullopt;
    } else if (auto parsed = json::parse(bytes.str()); !parsed) {
        reason = parsed.error;
    } else if (!fits(*parsed.value)) {
        reason = "the file holds no JSON value of the kind expected";
    } else {
        return std::move(*parsed.value);
    }
    keepBroken(file, what, reason, then);
    return std::nullopt;
}

namespace {

// Reads errno at once, so it must be called right after the failing call, before anything else can
// change errno.
bool failed(std::string* error, const std::string& text) {
    if (error) *error = text + ": " + std::strerror(errno);
    return false;
}

// Makes the missing folders of `folder` with mode 0700.
void makeFolders(const fs::path& folder) {
    fs::path made;
    for (const auto& part : folder) {
        made /= part;
        // Walks the path one part at a time: "/a/b" tries "/", "/a", then "/a/b". Parts that exist
        // give EEXIST and are passed over.
        if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) return;  // the open below reports it
    }
}

}  // namespace

bool write(const fs::path& file, std::string_view bytes, std::string* error, bool private_) {
    fs::path folder = file.parent_path();
    if (folder.empty()) folder = ".";
    makeFolders(folder);
    const Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.open()) return failed(error, "cannot open the folder of " + file.string());
    const std::string name = file.filename().string();
    struct stat st {};
    // AT_SYMLINK_NOFOLLOW looks at the link itself, so unlinkat below removes the link and never
    // its target.
    bool present = ::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (present && S_ISLNK(st.st_mode)) {
        if (::unlinkat(dir.get(), name.c_str(), 0) != 0) return failed(error, "cannot replace the link " + file.string());
        logLine("state: " + file.string() + " was a link; replaced by the file itself, the link's target left as it was");
        present = false;
    }
    if (!present) {
        // Made first so the written file keeps this mode.
        const Fd made(::openat(dir.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    } else if (private_ && S_ISREG(st.st_mode) && (st.st_mode & 07777) != 0600) {
        const Fd own(::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!own.open() || ::fchmod(own.get(), 0600) != 0) return failed(error, "cannot make " + file.string() + " private");
    }
    return json::writeInFolder(dir.get(), name, bytes, file, error) == json::FolderWrite::written;
}

bool writeJson(const fs::path& file, const ordered_json& value, std::string* error) {
    return write(file, json::pretty(value), error);
}

}  // namespace vantrel::state_file
