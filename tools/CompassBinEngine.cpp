/*
 * Compiles a Compass project and installs Compass extensions, each time by running Ruby as a
 * child. run uses either the user's Ruby, taken from a path or split out of the auto Ruby string,
 * with the runner script, or else the system Ruby with the bundled Compass and its gem folders on
 * the load path. Its result comes from a failed run first, then from standard error, then from the
 * error lines Compass printed. install always uses the system Ruby and adds each installed gem's
 * lib folder, as listed by getAllSubdirectories.
 */
#include "tools/CompassBinEngine.h"

#include <algorithm>
#include <filesystem>

#include "core/DraventopParser.h"
#include "platform/AppFolders.h"
#include "platform/ToolResources.h"
#include "tools/ToolRun.h"

namespace vantrel {

namespace fs = std::filesystem;

namespace {

// Erases every occurrence, searching from the start each time; an empty part would be found at
// every position and the loop would never end, so the text comes back unchanged.
std::string removingAll(std::string text, std::string_view part) {
    if (part.empty()) return text;
    for (size_t at; (at = text.find(part)) != std::string::npos;) text.erase(at, part.size());
    return text;
}

// "error sass/a.scss (Line 3: …)" lines of Compass's output into the result.
void readErrors(const std::string& output, CompileResult& result) {
    // Each file of each error line overwrites the result, so only the last file of the last error
    // line remains.
    for (const std::string& error : DraventopParser::getCompassErrors(output)) {
        for (const std::string& file : DraventopParser::getCompassErrorFile(error)) {
            // With the file name removed, leading blanks go, then one leading "(" and one trailing
            // ")" are each dropped on their own, so a message with only one of them still loses
            // it.
            std::string message = removingAll(error, file);
            const size_t start = message.find_first_not_of(" \t");
            // When what is left is all blank, all of it is erased and the message is empty.
            message.erase(0, start == std::string::npos ? message.size() : start);
            if (!message.empty() && message.front() == '(') message.erase(0, 1);
            if (!message.empty() && message.back() == ')') message.pop_back();
            result.filePath = file;
            result.exception = message;
        }
    }
}

}  // namespace

CompileResult CompassBinEngine::run(const std::string& folder, const std::string& customRubyPath,
                                    const std::string& customGemPath, bool customRuby, const std::string& autoRuby) {
    std::string ruby, gemPath, gemHome;
    if (customRuby) {
        ruby = customRubyPath;
        gemPath = customGemPath;
        // The auto Ruby is used only when both user paths are empty; if it cannot be split, ruby
        // stays empty and the bundled branch runs.
        if (ruby.empty() && gemPath.empty()) {
            if (auto parts = RubyChoice::splitAutoRuby(autoRuby)) {
                ruby = (*parts)[0];
                gemHome = (*parts)[1];
                gemPath = (*parts)[2];
            }
        }
    }
    const auto gems = ToolResources::folder("gems");
    std::vector<std::string> arguments;
    ToolRunOptions options;
    if (!ruby.empty()) {
        library = RubyChoice::launchPath(ruby);
        function = (gems / "compass_runner.rb").string();
        // "-E utf-8" sets Ruby's default external encoding; the runner takes the gem path, the
        // config file and the gem home in that order.
        arguments = {"-E", "utf-8", function, gemPath, (fs::path(folder) / ".compass" / "config.rb").string(), gemHome};
    } else {
        library = ToolResources::systemRuby().string();
        function = (gems / "compass-1.0.1" / "bin" / "compass").string();
        // The Sass gem folders come first on the load path, then Compass's own folders, then the
        // tool and its arguments.
        arguments = rubyLoadPath(gems, kSassGemFolders);
        const auto compass = rubyLoadPath(gems, {"multi_json-1.3.6/lib", "compass-core-1.0.1/lib",
                                                 "compass-import-once-1.0.5.1/lib", "compass-1.0.1/lib",
                                                 "compass-1.0.1/frameworks/compass", "susy-2.1.3/lib"});
        arguments.insert(arguments.end(), compass.begin(), compass.end());
        arguments.insert(arguments.end(), {function, "compile", "--boring", folder});
        // Only the bundled branch asks for the system Ruby setup; the user's Ruby runs with
        // default options.
        options.systemRuby = true;
    }
    const ToolRun run = runTool(library, arguments, fs::path(function).filename().string(), options);
    CompileResult result;
    // Precedence is a launch or run failure, then any standard error, and only then the error
    // lines of standard output.
    if (auto failed = run.failure(); !failed.empty()) {
        result.exception = failed;
    } else if (!run.error.empty()) {
        result.exception = run.error;
    } else {
        readErrors(run.output, result);
    }
    return result;
}

std::vector<std::string> CompassBinEngine::getAllSubdirectories(const std::string& folder) {
    std::vector<std::string> found;
    std::error_code ec;
    // An error while opening or while advancing ends the walk and keeps what was found so far; a
    // folder that cannot be read gives an empty list.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        // An entry whose type cannot be read is skipped instead of ending the walk.
        if (it->is_directory(typeError)) found.push_back(it->path().string());
    }
    // Sorting fixes the order of the "-I" arguments, whatever order the directory listing gives.
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<std::string> CompassBinEngine::install(const std::string& folder, const std::string& lib) {
    const auto gems = ToolResources::folder("gems");
    library = ToolResources::systemRuby().string();
    function = (gems / "compass-1.0.1" / "bin" / "compass").string();
    auto arguments = rubyLoadPath(gems, {"chunky_png-1.2.6/lib", "fssm-0.2.9/lib", "sass/lib", "compass-1.0.1/lib"});
    // Each installed gem adds "-I" and its lib folder after the bundled load path and before the
    // tool.
    for (const auto& installed : getAllSubdirectories((AppFolders::support() / "gems").string())) {
        arguments.push_back("-I");
        arguments.push_back((fs::path(installed) / "lib").string());
    }
    arguments.insert(arguments.end(),
                     {function, "install", lib, "--config", (fs::path(folder) / "compass" / "config.rb").string()});
    ToolRunOptions options;
    options.systemRuby = true;
    return outputAndError(runTool(library, arguments, "compass", options));
}

}  // namespace vantrel
