#pragma once
// The settings-file jobs of `Utilities` (defined in UtilitiesSettings.cpp).
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace vantrel {
struct ConfigValues;
}

namespace vantrel::Utilities {

// Brings the folder's "vantrel.json" written by older versions up to date, in place; safe
// on any thread (written atomically, and only when something changed). A missing or empty
// file does nothing; one that does not parse only logs "problem with vantrel.json: <reason>";
// one that holds no object, or is too large to be read (settings_file::read), is left alone.
void fixTheConfig(const std::filesystem::path& folder);
// Opening a project: hands `load` the text of the folder's "vantrel.json" as the migration
// would leave it (nothing when the file is too large to be read, settings_file::read), and
// migrates the file in place (`fixTheConfig`) only when `load` accepts it by answering the
// empty text. A refused file stays byte for byte. Returns the answer.
std::string loadThenFixTheConfig(const std::filesystem::path& folder,
                                 const std::function<std::string(const std::optional<std::string>& text)>& load);

// ---- Compass settings file ---------------------------------------------------------------

// Makes "<root>/.compass/config.rb" for the Compass runner from the settings' `root` and `debug`.
// An existing "compass.rb" or else "config.rb" of the root is taken over (left where it is) with
// its project_path value made the Ruby expression of the file's parent folder: the answer is
// "true". Else "compass/config.rb" is taken over the same way and removed once the new file is
// written, with the folder "compass" when nothing else is left in it: the answer is "". Else the
// default file is written: "false". A source, or the ".compass" folder, whose real path lies
// outside the real root is not used; when nothing could be written the answer is "" and the
// caller asks again on a later pass. Two calls for one project must not overlap.
std::string compassConfigCreate(const ConfigValues& config);

}  // namespace vantrel::Utilities
