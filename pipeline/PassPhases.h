#pragma once
// Phases of the build pass that BuildPassPhases.cpp puts into the table, declared here so that
// tests can run them on their own or around a recorder.
//
// - Moved folders (a "rename" pass): a configured folder that is gone is looked for below the
//   project by its identity; found, the tables follow it and the setting it stands for takes its
//   new place, in the settings and in "vantrel.json".
// - Deleted files: the file-date cache forgets the files below the changed folder that are gone,
//   and the rest of the pass is a full one.
// - Images: the JPEGs and PNGs of the pass to the image optimiser, the SVGs through the SVG tool.
// - Template checks: what the preview server would fail on in one Liquid page (a misplaced
//   layout tag, a missing layout, include or custom model), as issues; its to-dos.
// - Compass settings folder: a saved ".compass/config.rb" sets Compass up again and re-arms
//   watching.
// - Settings and model files: every changed JSON file is checked; a changed "vantrel.json" is
//   re-read: its locations, debug, default layout, Compass and site map followed up.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/CompileResult.h"
#include "pipeline/BuildPass.h"
#include "tools/ImageProcessor.h"

namespace vantrel::passPhases {

void movedFolders(PassState& state);
void deletedFiles(PassState& state);
void images(PassState& state);
// The checks of one template `file` that counts in this pass (the caller does the site map, the
// processed path and the refresh). `knownIssues`: the hub's issues and the unmerged ones.
void checkTemplate(PassState& state, const std::string& file, const std::vector<CompileResult>& knownIssues);
void compassSettingsFolder(PassState& state);
void settingsAndModelFiles(PassState& state);

// The text of the issue for a JSON null "preprocessorLocations".
std::string noLocationsWarning();

// The pass's file-date cache as the image optimiser writes it; keeps the tables alive for as long
// as a queued PNG holds it.
class TablesDateCache final : public FileDateCache {
public:
    explicit TablesDateCache(std::shared_ptr<WatchTables> tables) : tables_(std::move(tables)) {}
    void recordDate(const std::string& path, std::int64_t modifiedNs) override;

private:
    std::shared_ptr<WatchTables> tables_;
};

}  // namespace vantrel::passPhases
