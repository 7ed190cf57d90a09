/*
 * Compiles Sass by starting the helper program with the source, the paths, the style, the flags
 * and the memory limit, then reading its single answer from standard output. compile turns each
 * way the helper can end into a CompileResult, checked in a fixed order: no launch, a timeout or
 * signal, the helper's out-of-memory exit, an unreadable answer or nonzero exit, libsass's own
 * error, and success. On success it writes the map through projectWrite. The setting helpers read
 * the JSON options with keys in any letter case.
 */
#include "tools/LibSassEngine.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include <sass/context.h>

#include "core/CaseInsensitive.h"
#include "core/Log.h"
#include "core/ProjectWrite.h"
#include "platform/ChildProcess.h"
#include "platform/ToolResources.h"
#include "tools/TextEncoding.h"
#include "tools/ToolRun.h"

namespace vantrel {
namespace {

constexpr const char* kRunner = "libsass";
constexpr const char* kHelper = "vantrel-libsass";
// The helper's exit code when an allocation failed under its memory limit (vantrel-libsass.cpp).
constexpr int kHelperOutOfMemory = 3;

// The helper's answer: "ok"/"error", the two lengths, a newline, then the two parts.
struct HelperAnswer {
    bool ok = false;
    std::string first;   // the CSS, or libsass's message
    std::string second;  // the source map
};

// The header must match exactly and the body must be exactly the two lengths long, else nothing.
// For "ok 6 3\nbody{}abc", the newline is at 6 and the body starts at 7. The 9 bytes after it
// equal 6 + 3, so `first` is "body{}" and `second` is "abc". A missing space, a trailing byte on
// the header, or extra or short body bytes all give nothing.
std::optional<HelperAnswer> readAnswer(const std::string& out) {
    const size_t newline = out.find('\n');
    if (newline == std::string::npos) return std::nullopt;
    const std::string_view head(out.data(), newline);
    HelperAnswer answer;
    size_t at;
    if (head.starts_with("ok ")) {
        answer.ok = true;
        at = 3;
    } else if (head.starts_with("error ")) {
        at = 6;
    } else {
        return std::nullopt;
    }
    size_t firstSize = 0, secondSize = 0;
    auto [afterFirst, e1] = std::from_chars(head.data() + at, head.data() + head.size(), firstSize);
    if (e1 != std::errc() || afterFirst == head.data() + head.size() || *afterFirst != ' ') return std::nullopt;
    auto [afterSecond, e2] = std::from_chars(afterFirst + 1, head.data() + head.size(), secondSize);
    if (e2 != std::errc() || afterSecond != head.data() + head.size()) return std::nullopt;
    const size_t body = newline + 1;
    if (out.size() - body != firstSize + secondSize) return std::nullopt;
    answer.first = out.substr(body, firstSize);
    answer.second = out.substr(body + firstSize, secondSize);
    return answer;
}

}  // namespace

LibSassLimits LibSassLimits::standard() {
    LibSassLimits limits;
    limits.time = toolLimits::time();
    limits.memoryBytes = toolLimits::memoryBytes();
    return limits;
}

const ordered_json* sassSetting(const ordered_json& sassOptions, std::string_view key) {
    return sassOptions.is_object() ? objectForCaseInsensitiveKey(sassOptions, key) : nullptr;
}

// Only JSON true or a number equal to 1.0 counts, so 1 and 1.0 are on, while 2, 0, "true" and null
// are off.
bool sassFlag(const ordered_json& sassOptions, std::string_view key) {
    const ordered_json* value = sassSetting(sassOptions, key);
    if (!value) return false;
    if (value->is_boolean()) return value->get<bool>();
    if (value->is_number()) return value->get<double>() == 1.0;
    return false;
}

// A missing, non-string or unrecognised value falls back to nested, so "Compressed" gives
// compressed while "minified" gives nested.
int LibSassEngine::outputStyle(const ordered_json& sassOptions) {
    const ordered_json* value = sassSetting(sassOptions, "outputStyle");
    if (!value || !value->is_string()) return SASS_STYLE_NESTED;
    const std::string style = asciiLowercased(value->get<std::string>());
    if (style == "compressed") return SASS_STYLE_COMPRESSED;
    if (style == "compact") return SASS_STYLE_COMPACT;
    if (style == "expanded" || style == "formatted") return SASS_STYLE_EXPANDED;
    return SASS_STYLE_NESTED;
}

// "out/site.css" gives "out/site.css.map", and "out/site" gives "out/site.css.map" as well.
std::string LibSassEngine::sourceMapPath(const std::string& outputCssPath) {
    return std::filesystem::path(outputCssPath).replace_extension("css.map").string();
}

CompileResult LibSassEngine::compile(const std::string& source, bool lineNumbers, const ordered_json& sassOptions,
                                     const std::string& outputCssPath, const std::filesystem::path& projectRoot) {
    const bool sourceMap = sassFlag(sassOptions, "sourceMap");
    // The caller's flag or the setting turns on source comments. A map turns them on too, through
    // the argument "1" passed below.
    const bool comments = lineNumbers || sassFlag(sassOptions, "lineNumbers");
    const std::string mapPath = sourceMap ? sourceMapPath(outputCssPath) : std::string();
    // libsass reads UTF-8 alone: UTF-16 it garbles ("Invalid CSS after …"), other 8-bit text it
    // stops at ("Invalid UTF-8 sequence"). Both get the one refusal.
    if (auto refused = textEncoding::refusedResult(source, "libsass")) return *refused;

    ChildOptions options;
    options.timeout = limits_.time;
    // The helper's arguments are positional: source, CSS path, map path ("" without a map), style
    // number, comments flag, map flag, memory limit in bytes. The timeout is enforced here; the
    // helper receives the memory limit.
    const ChildResult run = ChildProcess::run({ToolResources::helperProgram(kHelper).string(), source, outputCssPath,
                                               mapPath, std::to_string(outputStyle(sassOptions)),
                                               (comments || sourceMap) ? "1" : "0", sourceMap ? "1" : "0",
                                               std::to_string(limits_.memoryBytes)},
                                              options);
    // libsass's warnings (@warn, @debug, deprecations) reach the log as they did when it ran in
    // this process.
    if (!run.err.empty()) std::fwrite(run.err.data(), 1, run.err.size(), stderr);

    CompileResult compiled;
    if (!run.started) {
        compiled.exception = run.error;
        return compiled;
    }
    // A timeout is worded as a signalled end with `timedOut` set, so processEndText can name the
    // time limit rather than a signal.
    if (run.timedOut || run.signal != 0) {
        ProcessResult end;
        end.status = ProcessResult::Status::Signalled;
        end.signal = run.signal;
        end.timedOut = run.timedOut;
        compiled.exception = processEndText(end, kRunner, limits_.time);
        return compiled;
    }
    // Checked before the answer is read, so exit code 3 always reports the memory limit, whatever
    // the helper wrote.
    if (run.exitStatus == kHelperOutOfMemory) {
        ProcessResult end;
        end.status = ProcessResult::Status::Exited;
        end.memoryExceeded = true;
        compiled.exception = processEndText(end, kRunner, limits_.time, limits_.memoryBytes);
        return compiled;
    }
    const auto answer = readAnswer(run.out);
    // A missing exit status shows as exit code -1.
    if (!answer || run.exitStatus != 0) {
        compiled.exception = std::string(kRunner) + " ended without a result (exit code " +
                             std::to_string(run.exitStatus.value_or(-1)) + ")";
        return compiled;
    }
    if (!answer->ok) {
        compiled.exception = answer->first.empty() ? "Sass error" : answer->first;
        return compiled;
    }
    compiled.output = answer->first;
    if (sourceMap && !answer->second.empty()) {
        // The caller asked the rule before the compile; the map path may have changed since.
        // A refusal goes to the caller with the result, which logs it and files the map's issue.
        std::string error;
        // `sideFile` is set before the write, so the caller learns the map path whether or not the
        // write is refused.
        compiled.sideFile = mapPath;
        if (!projectWrite::write(projectRoot, mapPath, answer->second, {}, &error))
            compiled.sideFileFailure = error.empty() ? "not written" : error;
    }
    return compiled;
}

}  // namespace vantrel
