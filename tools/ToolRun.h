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

// The limits of every tool run: no compile, render, lint or optimisation of a real project comes
// near them (a Bootstrap or Foundation compile in Ruby Sass takes seconds and a few hundred MB),
// while a stylesheet that loops or a page that doubles a string for ever is ended by them, and
// the pass goes on. An engine may set a shorter time (`ToolRunOptions::timeout`); a transfer over
// the network sets none (`ToolRunOptions::transfer`). The memory limit holds for every run: the
// resident memory of the tool's process, and for a Node tool also Node's own heap limit
// (--max-old-space-size: Node reserves far more address space than it uses).
namespace toolLimits {
inline constexpr std::chrono::minutes kTime{3};
inline constexpr size_t kMemoryMegabytes = 2048;
// One collection entry's render within the collections run (at most half the run's time limit
// in force): an entry past it is that entry's issue, and the run goes on with the others.
inline constexpr std::chrono::seconds kCollectionEntryTime{30};

// The limits in force. For the tests of the program only, the environment may lower them (never
// raise them): VANTREL_TOOL_TIME_LIMIT_MS, VANTREL_TOOL_MEMORY_LIMIT_MB (whole numbers > 0), so
// that a run past a limit is shown in seconds and megabytes rather than minutes and gigabytes.
std::chrono::milliseconds time();
size_t memoryBytes();
}  // namespace toolLimits

struct ToolRunOptions {
    std::optional<std::string> input;                 // bytes for standard input
    std::filesystem::path workingDirectory;           // the child's working folder; empty inherits ours
    // Kill the child's group after this long; nothing means the tool time limit
    // (`toolLimits::time()`), unless the run is a `transfer`.
    std::optional<std::chrono::milliseconds> timeout;
    bool transfer = false;    // an upload or install that takes as long as the network needs
    bool systemRuby = false;  // drop the variables by which another Ruby setup leaks into the child
    bool node = false;        // a Node child: NODE_NO_WARNINGS=1, and the user's NODE_OPTIONS dropped
};

// How a child process ended, as one value. A child killed at its time or memory limit is
// `Signalled` with `timedOut` or `memoryExceeded` set (a Node tool that ends at its own heap
// limit counts as the latter); the exit code means something only for `Exited`.
struct ProcessResult {
    enum class Status { NotStarted, Exited, Signalled };
    Status status = Status::NotStarted;
    int exitCode = 0;
    int signal = 0;
    bool timedOut = false;
    bool memoryExceeded = false;
};

// The one wording of a process end that is a failure in itself: a time-out reads "<runner> did
// not finish within 3 minutes and was stopped" (with the limit it had), a run past its memory
// "<runner> went past its memory limit of 2 GB and was stopped" (likewise), a death by a
// signal "<runner> was terminated by signal 9"; any other end is "".
std::string processEndText(const ProcessResult& result, std::string_view runner,
                           std::optional<std::chrono::milliseconds> timeLimit,
                           std::optional<size_t> memoryLimit = std::nullopt);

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
    std::optional<size_t> memoryLimit;                   // the memory limit it had, in bytes

    bool launched() const { return process.status != ProcessResult::Status::NotStarted; }
    // The failure that is not the tool's own text: the launch failure, else the process end's
    // wording (`processEndText`) behind whatever the child wrote on standard error.
    std::string failure() const;
};

// Runs `library` with `arguments` (argv[0] is `library`). The child gets a UTF-8 LC_CTYPE when
// the user's locale has none (tools/ChildLocale.h).
ToolRun runTool(const std::string& library, const std::vector<std::string>& arguments,
                std::string runner, const ToolRunOptions& options = {});

// Points a Node engine at its tool in the bundled "nodebin" folder: `library` becomes the Node
// runtime and `function` nodebin/<script>. Returns the options of a Node child (`node` set), for
// `runTool(library, …)`.
ToolRunOptions useNodeTool(std::string& library, std::string& function, const std::filesystem::path& script);

// The Node option that sets its heap limit to `bytes` (in whole megabytes, at least 1).
std::string nodeHeapOption(size_t bytes);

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
