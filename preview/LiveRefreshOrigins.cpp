/*
 * Decides whether an Origin header or a page URL a browser sent names a page of this preview
 * server, and lists the machine's interface addresses. Both public checks split off an http or
 * https scheme and an authority, then share acceptableHostAndPort, which compares the lowercased
 * host with the loopback names, the configured hostname and the machine's addresses, and the port
 * with the preview port or the configured server port.
 */
#include "preview/LiveRefreshOrigins.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>

#include "core/Ascii.h"
#include "core/CaseInsensitive.h"

namespace vantrel {
namespace {

// Page URLs longer than 2048 bytes are rejected before any parsing.
constexpr size_t kPageUrlLimit = 2048;

bool acceptableHostAndPort(const OwnPages& own, const std::string& scheme, const std::string& authority) {
    // An authority holding an '@' fails outright, so text before an '@' can never pass as the
    // host.
    if (authority.empty() || authority.find('@') != std::string::npos) return false;
    std::string host = authority;
    // Without an explicit port the scheme's default is used: "https" gives 443, "http" 80.
    std::string port = scheme == "https" ? "443" : "80";
    auto colon = authority.rfind(':');
    auto bracket = authority.rfind(']');
    // A colon counts as the port separator only after the last ']': in "[::1]" the colons lie
    // inside the brackets and the whole authority stays the host, while "[::1]:8080" splits into
    // "[::1]" and "8080".
    if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
        if (port.empty() || !std::all_of(port.begin(), port.end(), [](char c) { return ascii::isDigit(c); }))
            return false;
        // Leading zeros go but one digit stays: "08080" becomes "8080" and "000" becomes "0", so
        // the text compares with decimal port strings.
        port.erase(0, std::min(port.find_first_not_of('0'), port.size() - 1));
    }
    host = asciiLowercased(host);
    std::vector<std::string> hosts = {"localhost", "127.0.0.1", "[::1]"};
    if (own.serverHostname && !own.serverHostname->empty()) hosts.push_back(asciiLowercased(*own.serverHostname));
    bool hostOk = std::find(hosts.begin(), hosts.end(), host) != hosts.end();
    // The machine's addresses are asked for only when the fixed names miss and a function was
    // given.
    if (!hostOk && own.machineAddresses) {
        for (const auto& a : own.machineAddresses())
            if (asciiLowercased(a) == host) hostOk = true;
    }
    if (!hostOk) return false;
    // An empty preview port never matches; the configured server port is compared as decimal text.
    return (!own.previewPort.empty() && port == own.previewPort) ||
           (own.serverPort && port == std::to_string(*own.serverPort));
}

}  // namespace

bool acceptableOrigin(const OwnPages& own, const std::optional<std::string>& origin) {
    // An absent header passes; the value "null" fails because it has no "://".
    if (!origin) return true;
    const std::string& text = *origin;
    auto sep = text.find("://");
    if (sep == std::string::npos) return false;
    std::string scheme = asciiLowercased(text.substr(0, sep));
    if (scheme != "http" && scheme != "https") return false;
    std::string authority = text.substr(sep + 3);
    // One trailing slash is allowed; any other path, query or fragment makes the origin fail.
    if (!authority.empty() && authority.back() == '/') authority.pop_back();
    if (authority.find_first_of("/?#") != std::string::npos) return false;
    return acceptableHostAndPort(own, scheme, authority);
}

bool acceptablePageUrl(const OwnPages& own, const std::string& text) {
    if (text.size() > kPageUrlLimit) return false;
    // A space, control byte or DEL anywhere fails the URL; bytes above 0x7F pass this check.
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7F) return false;
    auto sep = text.find("://");
    if (sep == std::string::npos) return false;
    std::string scheme = asciiLowercased(text.substr(0, sep));
    if (scheme != "http" && scheme != "https") return false;
    auto rest = text.substr(sep + 3);
    // Only the authority is checked; the path, query and fragment are not.
    auto end = rest.find_first_of("/?#");
    return acceptableHostAndPort(own, scheme, rest.substr(0, end));
}

std::vector<std::string> interfaceAddresses() {
    std::vector<std::string> out;
    ifaddrs* list = nullptr;
    // If listing fails the result is empty, leaving the fixed names and configuration to match.
    if (::getifaddrs(&list) != 0) return out;
    for (auto* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr) continue;
        char text[INET6_ADDRSTRLEN] = {};
        if (a->ifa_addr->sa_family == AF_INET) {
            auto* in = reinterpret_cast<sockaddr_in*>(a->ifa_addr);
            if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) out.emplace_back(text);
        } else if (a->ifa_addr->sa_family == AF_INET6) {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(a->ifa_addr);
            // IPv6 addresses are bracketed to match how a host appears in a URL authority.
            if (::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text)) out.push_back("[" + std::string(text) + "]");
        }
    }
    ::freeifaddrs(list);
    return out;
}

}  // namespace vantrel
