/*
 * Asks a login bash for the user's Ruby and gem folders and joins the answers as "ruby|home|path".
 * Each question echoes a marker first, and only its last non-blank line after the last marker is
 * read.
 */
#include "tools/CustomRubyEngine.h"

#include <chrono>

#include "tools/ToolRun.h"

namespace vantrel {
namespace {

std::string lastNonEmptyLine(const std::string& text) {
    constexpr const char* blanks = " \t\r\n\f\v";
    size_t end = text.size();
    while (end > 0) {
        // Lines are walked from the end: start lies just past the previous newline, or at 0 for
        // the first line.
        size_t start = text.rfind('\n', end - 1);
        start = start == std::string::npos ? 0 : start + 1;
        std::string line = text.substr(start, end - start);
        size_t first = line.find_first_not_of(blanks);
        if (first != std::string::npos) {
            size_t last = line.find_last_not_of(blanks);
            return line.substr(first, last - first + 1);
        }
        if (start == 0) break;
        // Setting end to start - 1 puts it on the newline before this line, where the next search
        // stops. Example: "a\n  \n" checks "", then "  ", then returns "a".
        end = start - 1;
    }
    return {};
}

// Printed before each command so that what a login profile prints (a banner, a greeting) is
// never taken for the command's answer.
constexpr const char* kAnswerMarker = "vantrel-login-shell-answer";

std::string answerOf(const std::string& output) {
    const std::string marker = std::string(kAnswerMarker) + "\n";
    // rfind takes the marker echoed last, after anything the login profile printed.
    size_t at = output.rfind(marker);
    if (at == std::string::npos) return {};
    return lastNonEmptyLine(output.substr(at + marker.size()));
}

}  // namespace

std::string CustomRubyEngine::details(const std::string& rubyPath) {
    library = "/bin/bash";
    auto ask = [this](const char* command) {
        function = command;
        ToolRunOptions options;
        options.timeout = std::chrono::seconds(20);
        const std::string script = std::string("echo ") + kAnswerMarker + "; " + command;
        ToolRun run = runTool(library, {"-l", "-c", script}, "bash", options);
        // A shell that could not start or timed out answers "", which the callers treat as not
        // found.
        if (!run.launched() || run.process.timedOut) return std::string();
        return answerOf(run.output);
    };
    std::string ruby = rubyPath.empty() ? ask("which ruby") : rubyPath;
    // gem env is asked only when a Ruby is known; an empty gem home gives the error string, while
    // an empty gem path is still accepted.
    std::string home = ruby.empty() ? std::string() : ask("gem env GEM_HOME");
    if (home.empty()) return kCustomRubyError;
    std::string path = ask("gem env GEM_PATH");
    return ruby + "|" + home + "|" + path;
}

}  // namespace vantrel
