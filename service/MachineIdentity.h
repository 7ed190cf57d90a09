#pragma once
// Who this computer is, as the online service and the analytics are told.
//
// The identifier is derived from the systemd machine id ("/etc/machine-id", else
// "/var/lib/dbus/machine-id"; the test-only VANTREL_MACHINE_ID_FILE replaces both): HMAC-SHA-256
// keyed by the id's 16 bytes over a fixed UUID of ours, its first 16 bytes written as an
// upper-case UUID (version 4), followed by a line break. The raw id never leaves the machine; an
// unreadable or malformed id gives "".
//
// The name is PRETTY_HOSTNAME of "/etc/machine-info" when set, else the host name.
#include <filesystem>
#include <string>
#include <vector>

namespace vantrel::machine {

std::string identifier();
std::string identifierFrom(const std::vector<std::filesystem::path>& candidates);

std::string name();
// PRETTY_HOSTNAME of a machine-info file (shell-style quoting undone), or "".
std::string prettyHostnameFrom(const std::filesystem::path& machineInfo);

}  // namespace vantrel::machine
