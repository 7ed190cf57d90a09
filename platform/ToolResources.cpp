#include "platform/ToolResources.h"

#include <cstdlib>
#include <mutex>
#include <string>
#include <unistd.h>

namespace vantrel {
namespace {

std::optional<std::string> environmentValue(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

// Stand-in for the application's folder finder until it is shared: VANTREL_RESOURCES, else the
// source tree's resources.
std::filesystem::path resourcesFolder() {
    if (auto value = environmentValue("VANTREL_RESOURCES")) return *value;
    return std::filesystem::path(VANTREL_SOURCE_DIR) / "resources";
}

}  // namespace

std::filesystem::path ToolResources::folder(std::string_view name) {
    return resourcesFolder() / std::string(name);
}

std::filesystem::path ToolResources::systemRuby() {
    return environmentValue("VANTREL_SYSTEM_RUBY").value_or("/usr/bin/ruby");
}

std::filesystem::path ToolResources::nodeRuntime() {
    return environmentValue("VANTREL_NODE").value_or("/usr/bin/node");
}

std::optional<std::filesystem::path> ToolResources::temporaryFolder() {
    // Stand-in for the application's per-run folder until it is shared: made once, 0700.
    static std::mutex guard;
    static std::optional<std::filesystem::path> made;
    std::lock_guard lock(guard);
    if (made) return made;
    std::string base = environmentValue("TMPDIR").value_or("/tmp");
    if (base.empty() || base[0] != '/') base = "/tmp";
    std::string pattern = base + "/vantrel-XXXXXX";
    if (::mkdtemp(pattern.data())) made = std::filesystem::path(pattern);
    return made;
}

}  // namespace vantrel
