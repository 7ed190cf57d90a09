#pragma once
// The project's folders as the watcher and its passes see them: the folders the settings name
// (watched for moves), the preprocessor locations (where outputs are prefixed and minified), the
// ignored folders, and who a file or folder is on disk. Paths are absolute texts; `root` is the
// project folder, with or without its trailing "/".
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pipeline/BuildPass.h"

namespace vantrel::watchedFolders {

// False, with a log line, for an ignored-folder entry that would exclude everything ("", "/",
// "."): such entries are left out.
bool usableIgnoreDir(const std::string& name);

// The folders that `canIProcessFileLocation` tests paths against, each looked up on disk
// once: for asking about many paths with the same settings.
struct ProcessLocations {
    std::vector<std::string> ignored;    // the ignored folders that exist
    std::vector<std::string> locations;  // the preprocessor locations that exist
    // The answer of `canIProcessFileLocation` for these folders.
    bool contains(const std::string& path) const;
};
ProcessLocations processLocations(const ConfigValues& config);
// True when `path` lies in one of the settings' preprocessor locations that exist (blanks around
// an entry ignored) and in none of the ignored folders that exist (plain text prefixes).
bool canIProcessFileLocation(const std::string& path, const ConfigValues& config);

// The file's inode number; 0 when it does not exist.
std::uint64_t fileSystemNumber(const std::string& path);
// The folder's identity (the link itself for a symbolic link); nothing when it does not exist.
std::optional<FolderIdentity> folderIdentity(const std::string& path);

// A folder that the settings name, and the setting that stands for it: `key` is the setting
// (the `Config` field and the key of "vantrel.json"; "" for the models folder, which stands
// for none), `reference` the folder the setting's value is relative to.
struct ConfiguredFolder {
    std::string folder;
    std::string key;
    std::string reference;
};
// In this order: the template folder, its includes and layouts folders, the script and
// style output folders (only when set, and only inside the project), the models folder.
// Paths are normalised, without a trailing "/".
std::vector<ConfiguredFolder> configuredFolders(const ConfigValues& config, const std::string& root);

}  // namespace vantrel::watchedFolders
