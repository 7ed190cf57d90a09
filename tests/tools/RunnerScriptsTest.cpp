/*
 * Runs each Ruby runner script under the system Ruby on inputs that make it fail, and checks what
 * that failure leaves on the child's streams and exit status. A work folder holds a Liquid page, a
 * one-element JSON list, and two Haml views: one calls exit and one raises. Each case pairs an
 * argument vector with the exact standard-error line expected. Every run puts an -I path to the
 * custom-liquid-inheritance library ahead of the case's own arguments.
 */
#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "platform/ToolResources.h"
#include "tools/ToolRun.h"

using namespace vantrel;
using namespace vantrel::testing;

// The Ruby runners called straight, on the failures that end them: whatever a runner's body
// raises (its own errors, the libraries' errors, even an exit) leaves as exactly one line on
// standard error, nothing on standard output, and a normal exit with code 0.
TEST(RunnerScripts, EveryFailureLeavesAsOneLineAndANormalExit) {
    const fs::path work = makeWorkFolder();
    const fs::path templates = work / "templates";
    writeFile(work / "page.liquid", "{{ x }}");
    writeFile(work / "list.json", "[1]");
    writeFile(templates / "exits.haml", "= exit(3)\n");
    writeFile(templates / "lines.haml", "= raise \"first\\n   second\"\n");
    // This file is never written, so every runner that opens it fails with a file-not-found error
    // naming this exact path.
    const std::string missing = (work / "missing.json").string();
    const fs::path gems = ToolResources::folder("gems");
    const std::string liquid = (gems / "liquid_runner.rb").string();
    const std::string haml = (gems / "vantrel-haml" / "render.rb").string();
    const std::string single = (gems / "vantrel-haml.rb").string();
    // Builds the Haml runner's flag vector for a view name. The model is an empty JSON object and
    // debug is off, so only the view varies between the Haml cases.
    auto view = [&](const char* name) {
        return std::vector<std::string>{haml, "--project_path", work.string(), "--template_path", templates.string(),
                                        "--view_file", name, "--model_file", "{}", "--debug", "false"};
    };

    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::string error;
    } cases[] = {
        {"a library's error names its class", {(gems / "json_runner.rb").string(), missing},
         "Errno::ENOENT: No such file or directory @ rb_sysopen - " + missing + "\n"},
        {"the runner's own error stands alone",
         {liquid, (work / "page.liquid").string(), (work / "list.json").string(), work.string(), templates.string()},
         "Model is not a JSON object\n"},
        {"a foreign error in the Liquid runner",
         {liquid, (work / "page.liquid").string(), missing, work.string(), templates.string()},
         "Errno::ENOENT: No such file or directory @ rb_sysopen - " + missing + "\n"},
        {"a missing view", view("missing.haml"), "No such template 'missing.haml'\n"},
        {"an exit inside a view", view("exits.haml"), "SystemExit: exit\n"},
        {"a message of several lines", view("lines.haml"), "first second (line 1 of lines.haml)\n"},
        {"the single-file script shares the Haml road", {single, (templates / "exits.haml").string(), "{}"},
         "SystemExit: exit\n"},
        {"the single-file script's own error", {single, (templates / "none.haml").string(), "{}"},
         "No such template 'none.haml'\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The -I flag must come before the script name so that Ruby takes it as its own option,
        // not as an argument to the script.
        std::vector<std::string> arguments{"-I", (gems / "custom-liquid-inheritance" / "lib").string()};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        ToolRunOptions options;
        options.systemRuby = true;
        ToolRun run = runTool(ToolResources::systemRuby().string(), arguments, "runner", options);
        EXPECT_EQ(run.error, c.error);
        EXPECT_EQ(run.output, "");
        // Status Exited with code 0 even though every case fails: the failure is told only by the
        // one line on standard error.
        EXPECT_EQ(run.process.status, ProcessResult::Status::Exited);
        EXPECT_EQ(run.process.exitCode, 0);
    }
    fs::remove_all(work);
}
