#pragma once
// The settings-file jobs of `Utilities` (defined in UtilitiesSettings.cpp).
#include <filesystem>
#include <functional>
#include <string>

namespace vantrel::Utilities {

// Brings the folder's "vantrel.json" written by older versions up to date, in place; safe
// on any thread (written atomically, and only when something changed). A missing or empty
// file does nothing; one that does not parse only logs "problem with vantrel.json: <reason>";
// one that holds no object is left alone.
void fixTheConfig(const std::filesystem::path& folder);
// Opening a project: hands `load` the text of the folder's "vantrel.json" as the migration
// would leave it, and migrates the file in place (`fixTheConfig`) only when `load` accepts
// it by answering the empty text. A refused file stays byte for byte. Returns the answer.
std::string loadThenFixTheConfig(const std::filesystem::path& folder,
                             const std::function<std::string(const std::string& text)>& load);

}  // namespace vantrel::Utilities
