/*
 * Keeps a temporary folder of our own for one tool-made map, names the file there after the map's
 * place, and copies it into the project through the write rule; the folder goes with the object.
 */
#include "tools/ToolMap.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>

#include "core/Log.h"
#include "core/ProjectWrite.h"
#include "platform/ToolResources.h"

namespace vantrel {

ToolMap::ToolMap(std::filesystem::path place) : place_(std::move(place)) {
    if (auto temporary = ToolResources::temporaryFolder()) {
        std::string pattern = (*temporary / "map-XXXXXX").string();
        // mkdtemp fills the X's in place and makes the folder; on failure `folder_` stays empty
        // and ready() is false.
        if (::mkdtemp(pattern.data())) folder_ = pattern;
    }
    if (folder_.empty()) logLine("compile: no temporary folder for the map " + place_.string() + ": compiled without it");
}

ToolMap::~ToolMap() {
    std::error_code ec;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
}

void ToolMap::writeInto(const std::filesystem::path& root, CompileResult& result) const {
    if (folder_.empty()) return;
    std::ifstream in(madeAt(), std::ios::binary);
    if (!in) return;
    const std::string map{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return;
    std::string error;
    // The place is noted before the write, so a failed write still names it.
    result.sideFile = place_.string();
    if (!projectWrite::write(root, place_, map, {}, &error)) result.sideFileFailure = error.empty() ? "not written" : error;
}

}  // namespace vantrel
