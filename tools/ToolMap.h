#pragma once
// A map file that a tool makes itself (lessc's, Ruby Sass's): the tool is pointed at a file of
// the same name in a folder of its own in the program's private temporary folder, never at the
// project, and the map is then written to its place in the project through the project's write
// rule (core/ProjectWrite.h) at that moment. A map place that has become a link out of the project
// or to a source while the tool ran is therefore never written through: the refusal is handed to
// the caller in the compile's result (CompileResult::sideFile / sideFileFailure), which logs it
// and files the map's issue, and the compile stays a success. The folder goes with the object.
#include <filesystem>
#include <string>

#include "core/CompileResult.h"

namespace vantrel {

class ToolMap {
public:
    // `place`: where the map belongs in the project.
    explicit ToolMap(std::filesystem::path place);
    ~ToolMap();
    ToolMap(const ToolMap&) = delete;
    ToolMap& operator=(const ToolMap&) = delete;

    // False when no folder of ours could be made (logged): the tool is then run without a map.
    bool ready() const { return !folder_.empty(); }
    // Where the tool writes the map: a file named as `place` in the folder of ours.
    std::filesystem::path madeAt() const { return folder_ / place_.filename(); }
    // Writes what the tool made (when it made anything) to `place` in the project `root`, and
    // notes the write (the place, and the reason when it was not written) in `result`.
    void writeInto(const std::filesystem::path& root, CompileResult& result) const;

private:
    std::filesystem::path place_;
    std::filesystem::path folder_;
};

}  // namespace vantrel
