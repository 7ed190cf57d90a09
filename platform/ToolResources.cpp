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

std::filesystem::path ToolResources::helperProgram(std::string_view name) {
    std::error_code ec;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
    const auto folder = ec ? std::filesystem::path(".") : program.parent_path();
    const auto beside = folder / std::string(name);
    const auto installed = folder / ".." / "libexec" / "vantrel" / std::string(name);
    if (!std::filesystem::exists(beside, ec) && std::filesystem::exists(installed, ec)) return installed;
    return beside;
}

std::optional<std::filesystem::path> ToolResources::temporaryFolder() {
    return AppFolders::temporary();
}

}  // namespace vantrel
