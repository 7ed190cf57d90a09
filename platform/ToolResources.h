#pragma once
// Where the one-shot tools are found. Everything is looked up again at every call (nothing is
// cached), so tests may point these elsewhere through the environment before a call.
//
// - `folder(name)`: a folder of the bundled resources by name ("gems", "nodebin").
// - `systemRuby()`: "/usr/bin/ruby", or VANTREL_SYSTEM_RUBY when set and not empty.
// - `nodeRuntime()`: "/usr/bin/node", or VANTREL_NODE when set and not empty.
// - `helperProgram(name)`: a program of ours that runs a tool in a process of its own (such as
//   "vantrel-libsass"): beside the running program (a build folder), else in
//   "../libexec/vantrel/" from it (an installed program). The first of the two that exists;
//   the one beside the program when neither does (its start then fails with "No such file").
#include <filesystem>
#include <optional>
#include <string_view>

namespace vantrel {

struct ToolResources {
    static std::filesystem::path folder(std::string_view name);
    static std::filesystem::path systemRuby();
    static std::filesystem::path nodeRuntime();
    static std::filesystem::path helperProgram(std::string_view name);

    // The private per-run temporary folder (mode 0700, see AppFolders); nothing when it cannot be made.
    static std::optional<std::filesystem::path> temporaryFolder();
};

}  // namespace vantrel
