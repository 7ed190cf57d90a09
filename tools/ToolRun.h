#pragma once
// The frame that every one-shot tool engine runs its child process through, and the result
// rules that turn what the child wrote into a `CompileResult`.
//
// One run: the launch path and an argument vector (no shell), standard input /dev/null unless
// bytes are fed, both output streams drained to their ends, then the exit. The exit code is
// kept but never consulted: success and failure are read from the streams (a time-out or a
// death by a signal aside).
#include <array>
#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/CompileResult.h"

namespace vantrel {

struct ToolRunOptions {
    std::optional<std::string> input;                 // bytes for standard input
    std::filesystem::path workingDirectory;           // the child's working folder; empty inherits ours
    std::optional<std::chrono::milliseconds> timeout;  // kill the child's group after this long
    bool systemRuby = false;  // drop the variables by which another Ruby setup leaks into the child
    bool node = false;        // a Node child: NODE_NO_WARNINGS=1, and the user's NODE_OPTIONS dropped
};

// How a child process ended, as one value. A child killed at its time limit is `Signalled`
// with `timedOut` set; the exit code means something only for `Exited`.
struct ProcessResult {
    enum class Status { NotStarted, Exited, Signalled };
    Status status = Status::NotStarted;
    int exitCode = 0;
    int signal = 0;
    bool timedOut = false;
};

// The one wording of a process end that is a failure in itself: a time-out reads "<runner> did
// not finish within 30 seconds and was stopped" (with the limit it had), a death by a signal
// "<runner> was terminated by signal 9"; any other end is "".
std::string processEndText(const ProcessResult& result, std::string_view runner,
                           std::optional<std::chrono::milliseconds> timeLimit);

struct ToolRun {
    std::string runner;       // the name used in messages (the runner script or the program)
    std::string launchError;  // "<launch path>: <strerror>" when the child could not start
    std::string output;       // standard output as UTF-8; empty when its bytes are not UTF-8
    bool outputNotUtf8 = false;
    std::string rawOutput;    // the bytes of standard output, kept only when they are not UTF-8
    std::string error;        // standard error; bytes that are not UTF-8 become U+FFFD, terminal
                              // colour and cursor sequences are cut
    ProcessResult process;    // how the child ended
    std::optional<std::chrono::milliseconds> timeLimit;  // the time-out the run had, if any

    bool launched() const { return process.status != ProcessResult::Status::NotStarted; }
    // The failure that is not the tool's own text: the launch failure, else the process end's
    // wording (`processEndText`) behind whatever the child wrote on standard error.
    std::string failure() const;
};

// Runs `library` with `arguments` (argv[0] is `library`).
ToolRun runTool(const std::string& library, const std::vector<std::string>& arguments,
                std::string runner, const ToolRunOptions& options = {});

// Points a Node engine at its tool in the bundled "nodebin" folder: `library` becomes the Node
// runtime and `function` nodebin/<script>. Returns the options of a Node child (`node` set), for
// `runTool(library, …)`.
ToolRunOptions useNodeTool(std::string& library, std::string& function, const std::filesystem::path& script);

// Variables that system-Ruby children never inherit.
const std::vector<std::string>& rubyEnvironmentToDrop();

// Result rules. A launch failure or a death by signal always becomes the `exception`.
// error-stream: non-empty standard error is the exception, else standard output is the output.
CompileResult errorStreamRule(const ToolRun& run, bool removeLineBreaks = false);
// empty-output: empty standard output, or non-empty standard error, makes standard error the
// exception; otherwise standard output is the output.
CompileResult emptyOutputRule(const ToolRun& run, bool removeLineBreaksFromError = false);
// marker: a runner that reports its errors on standard output behind `marker`.
CompileResult markerRule(const ToolRun& run, std::string_view marker);

// A compile that succeeded by its rule but whose standard output was not UTF-8 fails with
// kOutputNotUtf8 instead of giving empty CSS.
inline constexpr const char* kOutputNotUtf8 = "The compiled output is not valid UTF-8";
void failOnOutputNotUtf8(CompileResult& result, const ToolRun& run);

// "-I" <gems>/<folder> pairs, in order, for a Ruby runner's load path. Folders that do not exist
// are left out.
std::vector<std::string> rubyLoadPath(const std::filesystem::path& gems, std::span<const char* const> folders);
inline std::vector<std::string> rubyLoadPath(const std::filesystem::path& gems,
                                             std::initializer_list<const char*> folders) {
    return rubyLoadPath(gems, std::span(folders.begin(), folders.size()));
}
// The bundled gem folders that every Ruby Sass run puts first on the load path, in this order.
inline constexpr std::array<const char*, 4> kSassGemFolders{"sass-globbing-1.1.0/lib", "chunky_png-1.2.6/lib",
                                                            "fssm-0.2.9/lib", "sass/lib"};

// The run's standard output and standard error, in that order, for the commands whose caller
// shows both: a failure of the run takes the error's place, and the output is kept only when the
// child started.
std::vector<std::string> outputAndError(const ToolRun& run);

// Text helpers shared by the engines.
std::string removeLineBreaks(std::string text);
// The text without terminal escape sequences (colours, cursor moves): ESC "[" … final byte,
// ESC "]" … BEL or ESC "\\", and two-byte ESC sequences.
std::string withoutTerminalSequences(std::string text);
// The parts with `with` between them (the runners take the ignored folders joined with ",").
std::string joined(const std::vector<std::string>& parts, std::string_view with);

// Ruby choice for the engines that honour a custom or auto Ruby.
struct RubyChoice {
    // A Ruby path used unchanged when it ends with "bin/ruby", else with "bin/ruby" appended.
    static std::string launchPath(const std::string& rubyPath);
    // The auto Ruby text "ruby|gem home|gem path" split into exactly three parts, else nothing.
    static std::optional<std::vector<std::string>> splitAutoRuby(const std::string& autoRuby);
    // The operating-system version test that selects older tool variants: never on Linux.
    static bool systemVersionSelectsVariants() { return false; }
};

}  // namespace vantrel
