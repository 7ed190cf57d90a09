#pragma once
// How a folder handed to the application (an open-file request, a drop, a panel, a recent
// project) becomes the remembered project folder: absolute against the sender's working
// folder, lexically normalised, trailing "/" removed and exactly one added ("/" stays "/").
// A path that is not valid UTF-8 cannot be stored in the defaults: it counts as missing.
#include <filesystem>
#include <optional>
#include <string>

namespace vantrel {

struct FolderPath {
    static std::optional<std::string> remembered(const std::string& path,
                                                 const std::filesystem::path& workingFolder);
    // The folder's last component, without the trailing "/" ("" for "/").
    static std::string lastComponent(const std::string& folder);
};

}  // namespace vantrel
