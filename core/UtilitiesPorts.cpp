// The TCP port probe and the choice of a free port for the preview server.
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "core/Utilities.h"
#include "core/UtilitiesDetail.h"
#include "core/Log.h"

namespace vantrel {
namespace {

constexpr int kDefaultPort = Utilities::kDefaultServerPort;
constexpr int kScanFirst = 7000;
constexpr int kScanLast = 9999;

}  // namespace

int Utilities::checkPort(long long port) {
    if (port < 1 || port > 65535) {
        logLine("bind: port " + std::to_string(port) + " is outside 1-65535");
        return -1;
    }
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        logLine("socket: " + utilities_detail::errorText(errno));
        return -1;
    }
    // Like every listener of the program, so that a port left in TIME_WAIT by a previous run
    // still counts as free.
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        int error = errno;
        if (error == EADDRINUSE) {
            logLine("The TCP port " + std::to_string(port) + " is in use.");
        } else {
            logLine("bind: " + utilities_detail::errorText(error));
        }
    }
    ::close(fd);
    // A busy port is reported, not refused: the listener that really takes it finds out.
    return 0;
}

std::optional<int> Utilities::checkFreePort(std::optional<long long> wished) {
    if (wished && *wished != 0) {
        if (*wished > 0 && checkPort(*wished) == 0) return static_cast<int>(*wished);
    } else if (checkPort(kDefaultPort) == 0) {
        return kDefaultPort;
    }
    for (int port = kScanFirst; port <= kScanLast; ++port) {
        if (checkPort(port) == 0) return port;
    }
    return std::nullopt;
}

}  // namespace vantrel
