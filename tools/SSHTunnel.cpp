/*
 * Builds an ssh command for a port-forwarding tunnel and leaves the watching of the process to a
 * WatchedTool. Forwards are checked as they are added, arguments() turns the settings into ssh
 * options, and launch claims the single launch, tightens the identity file's permissions and
 * starts the process. Connect and end arrive as the SSHTunnel notifications, sent with this tunnel
 * as sender.
 */
#include "tools/SSHTunnel.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <sys/stat.h>

#include "core/Text.h"
#include "platform/WatchedProcess.h"

namespace vantrel {
namespace {

// Accepts 1 to 65535 inclusive; 0 and 65536 are refused.
bool validPort(long port) { return port >= 1 && port <= 65535; }

// A local or remote forward, or the refusal of its first bad value.
SSHForward checkedForward(std::optional<std::string> bindAddress, long bindPort, std::string host, long hostPort) {
    // The checks run in order, so a bind port of 0 with an empty host reports the bind port.
    if (!validPort(bindPort)) throw std::invalid_argument("SSH tunnel invalid bind port");
    if (host.empty()) throw std::invalid_argument("SSH tunnel invalid host");
    if (!validPort(hostPort)) throw std::invalid_argument("SSH tunnel invalid host port");
    return {std::move(bindAddress), bindPort, std::move(host), hostPort};
}

// ssh expands "%" tokens in these paths: a literal "%" is written "%%".
std::string percentsDoubled(const std::string& text) { return text::replacingAll(text, "%", "%%"); }

std::string launchPath() {
    const char* path = std::getenv("VANTREL_SSH");
    // An unset or empty VANTREL_SSH falls back to /usr/bin/ssh.
    return path && *path ? path : "/usr/bin/ssh";
}

}  // namespace

// The launch path is read from the environment once, when the tunnel is made; relaunch is off, so
// this tunnel launches only once.
SSHTunnel::SSHTunnel(NotificationCenter& center, std::string host, unsigned portNumber, std::string user,
                     std::string pass)
    : sshLaunchPath(launchPath()),
      hostname(std::move(host)),
      port(portNumber),
      username(std::move(user)),
      password(std::move(pass)),
      tool_(center, {.subject = "SSH tunnel",
                     .connect = "SSHTunnelDidConnectNotification",
                     .end = "SSHTunnelDidTerminateNotification",
                     .chunk = nullptr,
                     .relaunch = false},
            this) {}

std::unique_ptr<SSHTunnel> SSHTunnel::sshTunnelWithHostname(NotificationCenter& center, std::string host,
                                                            unsigned portNumber, std::string user, std::string pass) {
    return std::make_unique<SSHTunnel>(center, std::move(host), portNumber, std::move(user), std::move(pass));
}

SSHTunnel::~SSHTunnel() = default;

void SSHTunnel::addRemoteForwardWithBindAddress(std::optional<std::string> bindAddress, long bindPort,
                                                std::string host, long hostPort) {
    remote_.push_back(checkedForward(std::move(bindAddress), bindPort, std::move(host), hostPort));
}

void SSHTunnel::addLocalForwardWithBindAddress(std::optional<std::string> bindAddress, long bindPort,
                                               std::string host, long hostPort) {
    local_.push_back(checkedForward(std::move(bindAddress), bindPort, std::move(host), hostPort));
}

void SSHTunnel::addDynamicForwardWithBindAddress(std::optional<std::string> bindAddress, long bindPort) {
    if (!validPort(bindPort)) throw std::invalid_argument("SSH tunnel invalid bind port");
    // A dynamic forward has no target: its host is empty and its hostPort is 0.
    dynamic_.push_back({std::move(bindAddress), bindPort, "", 0});
}

std::vector<std::string> SSHTunnel::arguments() const {
    // ssh splits an option's value at blanks unless it is quoted.
    std::vector<std::string> args{"-oConnectionAttempts=1",
                                  "-oExitOnForwardFailure=yes",
                                  "-oEscapeChar=none",
                                  "-oKbdInteractiveAuthentication=no",
                                  "-oNumberOfPasswordPrompts=1",
                                  "-oPermitLocalCommand=no",
                                  "-oStrictHostKeyChecking=accept-new",
                                  "-oUserKnownHostsFile=\"" + percentsDoubled(knownHostsFile.string()) + "\"",
                                  // Never a password dialog, and only the identity given.
                                  "-oBatchMode=yes",
                                  "-oIdentitiesOnly=yes",
                                  "-N",
                                  "-i",
                                  percentsDoubled(identityFile.string())};
    // Each remote forward becomes one argument, for example bind port 8080 to localhost port 3000
    // gives "-R8080:localhost:3000".
    for (const auto& f : remote_)
        args.push_back("-R" + std::to_string(f.bindPort) + ":" + f.host + ":" + std::to_string(f.hostPort));
    // The destination comes last, after all the options.
    args.push_back(username + "@" + hostname);
    return args;
}

void SSHTunnel::launch() {
    // claimLaunch comes first, so a second launch throws before anything is changed.
    tool_.claimLaunch();
    // ssh refuses a private key that others can read, so the key is made owner read-write (0600)
    // before the start; the result of chmod is not checked.
    if (!identityFile.empty()) ::chmod(identityFile.c_str(), S_IRUSR | S_IWUSR);
    std::vector<std::string> argv{sshLaunchPath};
    for (auto& a : arguments()) argv.push_back(std::move(a));
    tool_.start(argv, WatchedOptions{});
}

int SSHTunnel::terminationReason() const {
    // Asking when never launched, or while still running, throws; the reason is read only after
    // the end.
    tool_.requireLaunched();
    if (isRunning()) throw std::invalid_argument("SSH tunnel still running");
    return tool_.terminationReason();
}

std::string SSHTunnel::description() const {
    char address[32];
    // The text names the object by its address and shows user, port and host as ssh-like flags,
    // for example "SSHTunnel <0x...>: -lme -p22 host".
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return "SSHTunnel <" + std::string(address) + ">: -l" + username + " -p" + std::to_string(port) + " " + hostname;
}

}  // namespace vantrel
