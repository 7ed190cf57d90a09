#include "platform/ToolResources.h"

#include <cstdlib>
#include <string>

#include "platform/AppFolders.h"

namespace vantrel {
namespace {

std::optional<std::string> environmentValue(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

}  // namespace

std::filesystem::path ToolResources::folder(std::string_view name) {
    // Without a resources folder the names point at the source tree's, where a developer
    // build keeps them; a runner that is missing there reports Ruby's own load error.
    auto resources = AppFolders::resources().value_or(std::filesystem::path(VANTREL_SOURCE_DIR) / "resources");
    return resources / std::string(name);
}

std::filesystem::path ToolResources::systemRuby() {
    return environmentValue("VANTREL_SYSTEM_RUBY").value_or("/usr/bin/ruby");
}

std::filesystem::path ToolResources::nodeRuntime() {
    return environmentValue("VANTREL_NODE").value_or("/usr/bin/node");
}

std::optional<std::filesystem::path> ToolResources::temporaryFolder() {
    return AppFolders::temporary();
}

}  // namespace vantrel
