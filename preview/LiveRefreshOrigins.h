#pragma once
// The origin checks of live refresh: what a browser sends is trusted only when it comes from a
// page of this preview server. A page is ours when its scheme is http(s), its host is one of our
// host names ("localhost", the loopback addresses, the configured "serverHostname" or an
// address of this machine, letter case ignored) and its port is the preview port or the
// configured "serverPort". Pure functions over the values they are given.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vantrel {

// What makes a page one of ours, read once per check. The machine's addresses (IPv6 ones in
// brackets) are asked for only when the host is none of the fixed names.
struct OwnPages {
    std::optional<std::string> serverHostname;
    std::optional<long long> serverPort;
    std::string previewPort;  // the preview port as text; "" before the start
    std::function<std::vector<std::string>()> machineAddresses;  // may be empty: no addresses
};

// An Origin header value (nothing: absent, which passes); "null" and foreign origins fail.
bool acceptableOrigin(const OwnPages& own, const std::optional<std::string>& origin);
// An http(s) URL of at most 2 KiB, without spaces or controls, whose host and port pass.
bool acceptablePageUrl(const OwnPages& own, const std::string& text);
// The addresses of the machine's network interfaces, as text.
std::vector<std::string> interfaceAddresses();

}  // namespace vantrel
