#pragma once
// Whether the network can reach a host: GIO's network monitor asked for (host, port), under a
// cancellable cut after `limit`. True only for GIO's TRUE; FALSE, an error, an empty host or the
// cut are false. Blocks the calling thread for at most about `limit`.
#include <chrono>
#include <string>

namespace vantrel {

bool networkCanReach(const std::string& host, int port, std::chrono::milliseconds limit);

}  // namespace vantrel
