#pragma once
// An SSH tunnel: "/usr/bin/ssh" (VANTREL_SSH when set, for tests) run with remote forwards, its
// standard error read for the texts of tools/ProcessOutput.h. It posts, on the main thread,
// "SSHTunnelDidConnectNotification" when ssh says it is connected and
// "SSHTunnelDidTerminateNotification" when ssh has ended (sender: the tunnel, no user info).
// A tunnel is launched at most once. Refusals throw std::invalid_argument with their texts
// ("SSH tunnel invalid bind port", "SSH tunnel already launched", ...); an ssh that cannot start
// throws its reason. Going away, a tunnel posts nothing and ends a running ssh. Main thread only.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vantrel {

class NotificationCenter;
class WatchedProcess;

struct SSHForward {
    std::optional<std::string> bindAddress;
    long bindPort = 0;
    std::string host;  // empty for a dynamic forward
    long hostPort = 0;
};

class SSHTunnel {
public:
    SSHTunnel(NotificationCenter& center, std::string hostname, unsigned port, std::string username,
              std::string password);
    static std::unique_ptr<SSHTunnel> sshTunnelWithHostname(NotificationCenter& center, std::string hostname,
                                                            unsigned port, std::string username, std::string password);
    ~SSHTunnel();
    SSHTunnel(const SSHTunnel&) = delete;
    SSHTunnel& operator=(const SSHTunnel&) = delete;

    void addRemoteForwardWithBindAddress(std::optional<std::string> bindAddress, long bindPort, std::string host,
                                         long hostPort);
    void addLocalForwardWithBindAddress(std::optional<std::string> bindAddress, long bindPort, std::string host,
                                        long hostPort);
    void addDynamicForwardWithBindAddress(std::optional<std::string> bindAddress, long bindPort);

    // The argument vector `launch` runs (after the launch path).
    std::vector<std::string> arguments() const;
    void launch();
    void terminate();
    void waitUntilExit();
    bool isRunning() const;
    int sshProcessIdentifier() const;
    bool isConnected() const { return connected_; }
    int terminationReason() const;
    bool isLaunched() const;
    // "SSHTunnel <address>: -l<user> -p<port> <host>"
    std::string description() const;

    std::string sshLaunchPath;
    std::string hostname;
    unsigned port;
    std::string username;
    std::string password;  // carried only; nothing hands it to ssh
    // Set before the launch: the identity (made 0600) and the file of known host keys.
    std::filesystem::path identityFile;
    std::filesystem::path knownHostsFile;

    const std::vector<SSHForward>& remoteForwards() const { return remote_; }

private:
    void errorChunk(const std::string& bytes);
    void didTerminate();

    NotificationCenter& center_;
    std::vector<SSHForward> remote_, local_, dynamic_;
    mutable std::mutex lock_;
    bool launched_ = false;
    bool connected_ = false;
    bool watching_ = false;
    int terminationReason_ = 1;
    std::unique_ptr<WatchedProcess> process_;
};

}  // namespace vantrel
