#pragma once
// Where the settings file may send the static export. The export empties its output folder
// ("converted-html" in the folder that "convertHtml"."path" names) and fills it again, so a
// project's settings must not point it at a folder of the user's that holds something else.
//
// A folder named by the settings is used when, by its real path (links resolved), it lies inside
// the project's real folder; or inside the user's home folder when the "converted-html" there is
// missing, empty, or holds nothing but what an earlier export put there. The exports record what
// they leave in such folders in the application's support folder ("export-folders.json").
// Anywhere else the export is refused. The checks run on the export's own thread; the record is
// kept under a lock of this process.
#include <filesystem>
#include <optional>
#include <string>

namespace vantrel::export_folder {

// Why the export may not empty and fill `output` (the project in `root`); nothing when it may.
std::optional<std::string> refusal(const std::filesystem::path& root, const std::filesystem::path& output);

// After an export filled `output`: when it lies outside the project, records every entry in it
// as the export's own.
void recordFilled(const std::filesystem::path& root, const std::filesystem::path& output);

}  // namespace vantrel::export_folder
