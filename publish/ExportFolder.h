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

// The folder a deploy (GitHub Pages, FTP, the own bucket) reads: the export's folder `output` of
// the project in `root`, under the export's own rule. Checked before anything is listed or sent.
struct DeploySource {
    std::optional<std::string> refused;  // why the deploy may not read `output`: `refusal`'s text,
                                         // or the folder is a link that leads out of the project
    bool missing = false;                // allowed, but no folder is there: nothing was exported
    std::filesystem::path folder;        // the folder to walk (`output`)
    // What bounds the walk: a symbolic link met in it is followed only when its real path lies
    // inside this folder's real path (platform/ProjectBounds.h). The project's folder; for a
    // recorded export folder outside the project, that folder itself.
    std::filesystem::path bounds;
};
DeploySource deploySource(const std::filesystem::path& root, const std::filesystem::path& output);

// After an export filled `output`: when it lies outside the project, records every entry in it
// as the export's own.
void recordFilled(const std::filesystem::path& root, const std::filesystem::path& output);

}  // namespace vantrel::export_folder
