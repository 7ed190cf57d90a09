#pragma once
// What a long-running tool process's standard error says, and the launch-once watching built on
// it: the one reading and the one life cycle shared by the Node proxy, the inspector and the SSH
// tunnel. The first row of the table that the text contains decides; "Entering interactive
// session." (connected) comes before every reason.
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

class NotificationCenter;
class WatchedProcess;
struct WatchedOptions;

struct ProcessOutput {
    bool connected = false;
    // The termination reason the text gives (2-8), or nothing: keep reading.
    std::optional<int> reason;

    static ProcessOutput read(std::string_view text);
};

// A long-running tool child whose standard error is read with `ProcessOutput` while it is
// watched. Connected: the watching stops and `connect` is posted at once. A reason: it is kept
// as the termination reason and the watching stops. The child's end: `end` is posted queued.
// Both carry `sender`. With `chunk`, each non-empty chunk read while watched first posts that
// name queued, without sender. With `relaunch`, the end makes the tool launchable again.
// Misuse throws std::invalid_argument with "<subject> already launched" and "<subject> not
// launched". Going away, it posts nothing and ends a running child. Main thread only.
class WatchedTool {
public:
    struct Notices {
        const char* subject;           // "Node Runner", "SSH tunnel"
        const char* connect;           // notification names
        const char* end;
        const char* chunk = nullptr;
        bool relaunch = false;
    };
    WatchedTool(NotificationCenter& center, Notices notices, const void* sender);
    ~WatchedTool();
    WatchedTool(const WatchedTool&) = delete;
    WatchedTool& operator=(const WatchedTool&) = delete;

    // Takes the one launch, before the argument vector is made; throws when launched. It stays
    // taken when the start then fails.
    void claimLaunch();
    // Starts argv (argv[0] the launch path) and watches it; throws the child's start failure.
    void start(const std::vector<std::string>& argv, const WatchedOptions& options);
    // Throws "<subject> not launched" unless launched.
    void requireLaunched() const;

    // Resets the termination reason to 1 and asks a running child to end.
    void terminate();
    void waitUntilExit();
    // Waits for the child's exit for at most `limit`; true once it has exited (or none runs).
    bool waitForExit(std::chrono::milliseconds limit);
    // Kills a running child's process group outright (SIGKILL).
    void kill();
    bool isLaunched() const;
    bool isRunning() const;
    // The child's process id while it runs, else 0.
    int processIdentifier() const;
    bool isConnected() const { return connected_; }
    int terminationReason() const { return terminationReason_; }

private:
    void errorChunk(const std::string& bytes);
    void didTerminate();

    NotificationCenter& center_;
    Notices notices_;
    const void* sender_;
    mutable std::mutex lock_;
    bool launched_ = false;
    bool connected_ = false;
    bool watching_ = false;
    int terminationReason_ = 1;
    std::unique_ptr<WatchedProcess> process_;
};

}  // namespace vantrel
