#pragma once
// Where the one-shot tools are found. Everything is looked up again at every call (nothing is
// cached), so tests may point these elsewhere through the environment before a call.
//
// - `folder(name)`: a folder of the bundled resources by name ("gems", "nodebin").
// - `systemRuby()`: "/usr/bin/ruby", or VANTREL_SYSTEM_RUBY when set and not empty.
// - `nodeRuntime()`: "/usr/bin/node", or VANTREL_NODE when set and not empty.
#include <filesystem>
#include <optional>
#include <string_view>

namespace vantrel {

struct ToolResources {
    static std::filesystem::path folder(std::string_view name);
    static std::filesystem::path systemRuby();
    static std::filesystem::path nodeRuntime();

    // The private per-run temporary folder (mode 0700, see AppFolders); nothing when it cannot be made.
    static std::optional<std::filesystem::path> temporaryFolder();
};

}  // namespace vantrel
