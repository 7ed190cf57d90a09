#pragma once
// The compile steps of a pass, and what they and the stages that call them share: output paths,
// the error stylesheet, the walkers, the to-dos of one source and the JSON check (none of these
// writes anything).
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/CompileResult.h"
#include "core/ToDo.h"

namespace vantrel {

struct ConfigValues;
class JSONCompiler;
struct PassState;

namespace compileSteps {

// Each compiles one source for the pass `pass` (its settings, file-date cache, Compass table
// and refreshes, and its watcher's engines and activity log) and does what follows from it: the
// output or the error stylesheet, Base64, prefixing and the minified copy inside the
// preprocessor locations, activity lines and the refresh. The result carries the source's
// to-dos; an `exception` marks a failure. Steps never throw; write errors are only logged. The
// pass thread.
CompileResult compileSASS(PassState& pass, const std::string& source, const std::string& toPath,
                          const std::vector<std::string>& loadPaths, bool lineNumbers, const std::string& root,
                          const ConfigValues& config);
CompileResult compileLESS(PassState& pass, const std::string& source, const std::string& toPath, bool lineNumbers,
                          const std::string& root, const ConfigValues& config);
CompileResult compileStylus(PassState& pass, const std::string& source, const std::string& toPath, bool lineNumbers,
                            const std::string& root, const ConfigValues& config);
CompileResult compileCoffee(PassState& pass, const std::string& source, const std::string& toPath,
                            const ConfigValues& config);
CompileResult compileCompass(PassState& pass, const std::string& root, const std::string& source,
                             const ConfigValues& config);
// Runs the Base64 tool on a stylesheet (its result is not looked at).
void base64(PassState& pass, const std::string& path);
// Prefixes a stylesheet by the settings' "autoPrefixer"; an empty result when nothing ran.
CompileResult autoPrefix(PassState& pass, const std::string& path);
// The start-up pass's Compass set-up (with `useCompass` on): the settings file made, or its
// project_path made the project folder's (asking the watcher's host when there is none); its
// path goes to `processedPaths`.
void setupCompass(PassState& pass, const ConfigValues& config, std::vector<std::string>& processedPaths,
                  bool useCompass);

// The output of `file` (extension `extension`, "css" or "js"): beside it, or in the folder
// `outputPath` below `root` (only the file name counts; "" is the root itself). Every
// ".css." / ".js." of the path inside `root`, any letter case, becomes "." (the project's own
// folders keep theirs, so no output lands outside the project).
std::string sortOutCompiledPath(const std::string& root, const std::string& file,
                                const std::optional<std::string>& outputPath, const std::string& extension);
// The visible files of `folder` itself whose extension (any letter case) is one of `extensions`
// (lower case).
std::vector<std::string> sourcesIn(const std::string& folder, const std::vector<std::string>& extensions);
// Of the sources `candidates`, those whose output (`outputOf`) is `output`, in the order that
// decides which one the output holds: Sass, then Less, then Stylus (the order in which a pass
// compiles them); then a source whose extension is written in lower case; then by path. The
// first is the one that is compiled; the others are not, and get `sharedOutputIssue`.
std::vector<std::string> sourcesOfOutput(const std::string& output, const std::vector<std::string>& candidates,
                                         const std::function<std::string(const std::string&)>& outputOf);
// The issue text of `source`, whose output `output` holds the result of `holder` instead.
std::string sharedOutputIssue(const std::string& root, const std::string& holder, const std::string& source,
                              const std::string& output);
// The output of a bare CoffeeScript source, its compiled path `output` without ".bare." in the
// part inside `root`.
std::string bareOutput(const std::string& root, const std::string& output);
// The folder `folder` below `root` (one "/" between them), normalised; nothing when it lies
// outside `root`. Every output folder of the settings goes through this.
std::optional<std::string> outputFolderInRoot(const std::string& root, const std::string& folder);
// The issue text of an output folder outside the project.
std::string outputOutsideProject(const std::string& folder);
// True when the minified copy is missing or older than the file.
bool unminifiedIsNewer(const std::string& file, const std::string& minifiedPath);
// True when `file`, a file the pass has changed or seen changed, gets a new minified copy: after
// the start always, whatever the copy's date (a copy dated ahead would otherwise stay stale);
// in the start-up pass, which has seen nothing yet, only when the copy is missing or older.
bool minifyDue(const PassState& pass, const std::string& file, const std::string& minifiedPath);
// The error stylesheet that shows `tool`'s error `error` in place of a page's content.
std::string errorStylesheet(const std::string& tool, const std::string& error);

// Walkers with the rules of Utilities::getAllFiles (hidden items and linked folders left out).
std::vector<std::string> getAllFilesExcludingExtensions(const std::string& folder,
                                                        const std::vector<std::string>& extensions);
std::vector<std::string> getAllSubdirectories(const std::string& folder);

// To-dos of one source, as the compile steps collect them; `todoLESS` also those of the
// files it imports from its own folder, first.
std::vector<ToDo> todoSASS(const std::string& path);
std::vector<ToDo> todoLESS(const std::string& path);
std::vector<ToDo> todoCoffee(const std::string& path);
// Checks a JSON file with the given checker.
CompileResult parseJson(const std::string& path, JSONCompiler& compiler);

}  // namespace compileSteps
}  // namespace vantrel
