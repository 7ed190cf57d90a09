/*
 * Opens files in the desktop's editor one at a time on the opener_ worker: open() filters out
 * repeats and overflow under the mutex and posts runNext, which takes the front of the queue and
 * calls openOne. openOne tries xdg-open and, when that does not exit with 0, runs the Exec line of
 * the default text/plain desktop entry. Each spawned child is waited on by polling its pidfd
 * together with the eventfd stopFd_, which the destructor signals so a pending wait ends; waitIdle
 * blocks until the queue is empty and nothing is opening.
 */
#include "platform/EditorLauncher.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/Ascii.h"
#include "core/Log.h"
#include "core/Text.h"
#include "platform/ChildProcess.h"

extern char** environ;

namespace vantrel {
namespace fs = std::filesystem;

namespace {

// The "Exec" line of a desktop entry by its id, searched in the XDG data folders.
std::optional<std::string> execOfDesktopEntry(const std::string& id) {
    // An id with a slash is refused, so the lookup stays inside each applications folder.
    if (id.empty() || id.find('/') != std::string::npos) return std::nullopt;
    std::vector<fs::path> dirs;
    const char* home = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored in favour of HOME/.local/share; relative entries of
    // XDG_DATA_DIRS are skipped the same way.
    if (home && *home == '/') dirs.emplace_back(home);
    else if (const char* h = std::getenv("HOME")) dirs.push_back(fs::path(h) / ".local/share");
    std::string list = std::getenv("XDG_DATA_DIRS") ? std::getenv("XDG_DATA_DIRS") : "";
    if (list.empty()) list = "/usr/local/share:/usr/share";
    std::stringstream parts(list);
    for (std::string d; std::getline(parts, d, ':');)
        if (!d.empty() && d[0] == '/') dirs.emplace_back(d);
    for (const auto& dir : dirs) {
        std::ifstream in(dir / "applications" / id);
        // The first folder holding the id that opens is read; only an Exec= line inside the
        // [Desktop Entry] group counts, and a file without one lets the search go on.
        if (!in) continue;
        bool inEntry = false;
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line[0] == '[') inEntry = line.rfind("[Desktop Entry]", 0) == 0;
            else if (inEntry && line.rfind("Exec=", 0) == 0) return line.substr(5);
        }
    }
    return std::nullopt;
}

}  // namespace

EditorLauncher::EditorLauncher() { stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

EditorLauncher::~EditorLauncher() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    idle_.notify_all();
    const uint64_t one = 1;
    // Wakes a poll in spawnAndWait so the worker stops waiting for a running child.
    if (stopFd_ >= 0) [[maybe_unused]] auto n = ::write(stopFd_, &one, sizeof one);
    opener_.shutdown();
    if (stopFd_ >= 0) ::close(stopFd_);
}

void EditorLauncher::open(const fs::path& file) {
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        // A file asked for within the last second is refused again; older entries are pruned here
        // so asked_ stays small.
        std::erase_if(asked_, [&](const auto& entry) { return now - entry.second >= std::chrono::seconds(1); });
        if (asked_.count(file) || current_ == file || std::find(queue_.begin(), queue_.end(), file) != queue_.end())
            return;
        if (queue_.size() >= kQueueLimit) {
            // full_ keeps the message to one per burst; runNext clears it once the queue drains.
            if (!full_) logLine("editor: too many files asked for at once; the rest are dropped");
            full_ = true;
            return;
        }
        asked_[file] = now;
        queue_.push_back(file);
    }
    opener_.post([this] { runNext(); });
}

void EditorLauncher::waitIdle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return stopping_ || (queue_.empty() && !busy_); });
}

void EditorLauncher::runNext() {
    fs::path file;
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || queue_.empty()) return;
        file = std::move(queue_.front());
        queue_.pop_front();
        current_ = file;
        // busy_ stays true while the file opens outside the lock, so waitIdle waits for it too.
        busy_ = true;
    }
    openOne(file);
    std::lock_guard lock(mutex_);
    current_.reset();
    busy_ = false;
    if (queue_.empty()) {
        full_ = false;
        idle_.notify_all();
    }
}

void EditorLauncher::openOne(const fs::path& file) {
    // xdg-open takes no "--": a path is always absolute here, so it cannot read as an option.
    auto status = spawnAndWait({"xdg-open", file.string()});
    // Any other outcome of xdg-open, a failed spawn included, falls back to the default text/plain
    // application.
    if (status && *status == 0) return;
    ChildOptions options;
    options.timeout = std::chrono::seconds(10);
    auto query = ChildProcess::run({"xdg-mime", "query", "default", "text/plain"}, options);
    const std::string id = std::string(text::trim(query.out));
    auto exec = execOfDesktopEntry(id);
    auto command = exec ? commandFor(*exec, file.string()) : std::nullopt;
    if (!command) {
        logLine("no application to open " + file.string());
        return;
    }
    // Only a failed spawn, a stop or an exit by signal is logged here; a nonzero exit code is not.
    if (!spawnAndWait(*command)) logLine("could not open " + file.string() + " with " + id);
}

std::optional<int> EditorLauncher::spawnAndWait(const std::vector<std::string>& argv) {
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The child gets its own session, an empty signal mask and every signal at its default, and
    // reads /dev/null as standard input.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) return std::nullopt;

    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    // Without a pidfd the stop is not watched, and waitpid below blocks until the child exits.
    if (pidfd >= 0) {
        pollfd fds[2] = {{pidfd, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        for (;;) {
            int n = ::poll(fds, 2, -1);
            if (n < 0 && errno == EINTR) continue;
            break;
        }
        const bool exited = fds[0].revents & POLLIN;
        ::close(pidfd);
        // Stopping: the application started is the desktop's now; it is not waited for.
        if (!exited) return std::nullopt;
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return std::nullopt;
    // Only a normal exit yields a code; a child ended by a signal gives nothing.
    return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
}

std::optional<std::vector<std::string>> EditorLauncher::commandFor(const std::string& exec, const std::string& file) {
    // Double quotes group, a backslash inside them takes the next character as is, %% gives %, %f
    // %F %u %U become the file and other field codes are dropped. Example: gedit %U with
    // /tmp/a.txt gives gedit /tmp/a.txt; "My Editor" --new gives My Editor, --new, then the file
    // appended because no code named it.
    std::vector<std::string> args;
    std::string current;
    bool quoted = false, any = false, replaced = false;
    for (size_t i = 0; i < exec.size(); ++i) {
        char c = exec[i];
        if (quoted) {
            if (c == '\\' && i + 1 < exec.size()) current += exec[++i];
            else if (c == '"') quoted = false;
            else current += c;
            continue;
        }
        if (c == '"') {
            quoted = any = true;
        } else if (ascii::isSpace(c)) {
            if (any) args.push_back(current);
            current.clear();
            any = false;
        } else if (c == '%' && i + 1 < exec.size()) {
            const char code = exec[++i];
            if (code == '%') {
                current += '%';
                any = true;
            } else if (code == 'f' || code == 'F' || code == 'u' || code == 'U') {
                current += file;
                any = replaced = true;
            }
        } else {
            current += c;
            any = true;
        }
    }
    if (any) args.push_back(current);
    if (args.empty()) return std::nullopt;
    if (!replaced) args.push_back(file);
    return args;
}

}  // namespace vantrel
