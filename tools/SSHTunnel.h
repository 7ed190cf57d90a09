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
#include <optional>
#include <string>
#include <vector>

#include "tools/ProcessOutput.h"

namespace vantrel {

class NotificationCenter;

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
    void terminate() { tool_.terminate(); }
    void waitUntilExit() { tool_.waitUntilExit(); }
    bool isRunning() const { return tool_.isRunning(); }
    int sshProcessIdentifier() const { return tool_.processIdentifier(); }
    bool isConnected() const { return tool_.isConnected(); }
    int terminationReason() const;
    bool isLaunched() const { return tool_.isLaunched(); }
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
    std::vector<SSHForward> remote_, local_, dynamic_;
    WatchedTool tool_;
};

}  // namespace vantrel
