#pragma once
// Opens files in the user's applications for the preview server, without holding the caller:
// requests are queued and run one at a time on the launcher's own thread. Requests come from
// outside (a browser), so repeats collapse: a file that is queued, being opened, or was asked
// for less than a second ago is not asked again; and at most `kQueueLimit` files wait.
//
// A file is opened with `xdg-open` (an argument vector, in a session of its own, so the
// application it starts belongs to the desktop). When that cannot run or reports failure, the
// file is opened with the default application for plain text (`xdg-mime query default
// text/plain`, its desktop entry's command with the file as its argument).
//
// Destroying the launcher drops queued requests and joins the thread; an application already
// started is left running.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/SerialQueue.h"

namespace vantrel {

class EditorLauncher {
public:
    EditorLauncher();
    ~EditorLauncher();
    EditorLauncher(const EditorLauncher&) = delete;
    EditorLauncher& operator=(const EditorLauncher&) = delete;

    static constexpr size_t kQueueLimit = 16;

    void open(const std::filesystem::path& file);
    // Waits until every request asked so far has run (for tests).
    void waitIdle();

    // The command of a desktop entry's "Exec" line for one file: field codes %f %F %u %U become
    // the file (appended when there is none), other field codes are dropped, quoted arguments
    // keep their spaces. Nothing when the line is empty.
    static std::optional<std::vector<std::string>> commandFor(const std::string& exec, const std::string& file);

private:
    void runNext();
    void openOne(const std::filesystem::path& file);
    // Runs argv in a new session and waits for its exit; nothing when it could not start or the
    // launcher is stopping.
    std::optional<int> spawnAndWait(const std::vector<std::string>& argv);

    std::mutex mutex_;
    std::condition_variable idle_;
    std::deque<std::filesystem::path> queue_;  // waiting, in order; one task of `opener_` each
    std::optional<std::filesystem::path> current_;  // being opened
    std::map<std::filesystem::path, std::chrono::steady_clock::time_point> asked_;  // this last second
    bool full_ = false;  // the limit was met since the queue last emptied (logged once)
    bool busy_ = false;
    bool stopping_ = false;
    int stopFd_ = -1;  // an eventfd that wakes a wait at destruction
    SerialQueue opener_;
};

}  // namespace vantrel
