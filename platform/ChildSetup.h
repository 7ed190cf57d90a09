#pragma once
// The pieces that both child process layers (ChildProcess, WatchedProcess) prepare in the
// parent before a child is started. Not for use elsewhere.
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vantrel::childSetup {

// The text of an errno value (thread-safe).
std::string errorText(int code);

// A pipe whose both ends are close-on-exec and never one of the standard descriptors (so that
// a dup2 onto 0, 1 or 2 in the child always makes a fresh, inheritable copy). False, with errno
// set and nothing left open, when it cannot be made.
bool makePipe(int fds[2]);

// This process's environment by name (entries without a name are left out).
std::map<std::string, std::string> inheritedEnvironment();

// "NAME=value" lines for a child: `environment`, then `add` (added or replacing), then the names
// in `remove` taken out.
std::vector<std::string> environmentLines(std::map<std::string, std::string> environment,
                                          const std::map<std::string, std::string>& add,
                                          const std::vector<std::string>& remove = {});

// The texts as the null-ended pointer array that exec takes; it points into `texts`, which must
// outlive it.
std::vector<char*> execArray(const std::vector<std::string>& texts);

// A close-on-exec pidfd for the child; -1 where the kernel has none.
int openPidfd(pid_t pid);

// The children that `ChildProcess::killAll` and `quit` reach, for a child started another way
// (ForkServer). `registerChild` registers nothing and returns false once the program quits.
bool registerChild(pid_t pid);
void unregisterChild(pid_t pid);

}  // namespace vantrel::childSetup
