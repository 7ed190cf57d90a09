#include "tools/CleanCssEngine.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "core/Ascii.h"
#include "core/Fd.h"
#include "core/UtilitiesDetail.h"
#include "tools/TextEncoding.h"
#include "tools/ToolRun.h"

namespace vantrel {
namespace {

// Standard error without clean-css's warnings. A message begins a line with "WARNING:" (or with
// the tool's error prefix) and runs on to the next such line: a warning that quotes the invalid
// characters it met can span several lines. Line breaks go, as the error text has none.
std::string withoutWarnings(const std::string& text) {
    // A thrown error ("Error: ...", "TypeError: ...") also begins a message of its own.
    const auto beginsThrownError = [&](size_t at) {
        size_t end = at;
        while (end < text.size() && ascii::isAlpha(text[end])) ++end;
        return end - at >= 5 && text.compare(end - 5, 6, "Error:") == 0;
    };
    const auto beginsMessage = [&](size_t at) {
        return text.compare(at, 8, "WARNING:") == 0 || text.compare(at, 6, "ERROR:") == 0 ||
               text.compare(at, 10, "\x1B[31mERROR") == 0 || beginsThrownError(at);
    };
    std::string kept;
    bool inWarning = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        const size_t next = end == std::string::npos ? text.size() : end + 1;
        if (beginsMessage(start)) inWarning = text.compare(start, 8, "WARNING:") == 0;
        if (!inWarning) kept.append(text, start, next - start);
        start = next;
    }
    return removeLineBreaks(kept);
}

// The file's bytes, or nothing with `error` set to why they could not be read.
std::optional<std::string> bytesOf(const std::string& path, int& error) {
    const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.open()) {
        error = errno;
        return std::nullopt;
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
            return std::nullopt;
        }
        if (n == 0) return bytes;
        bytes.append(buffer, static_cast<size_t>(n));
    }
}

}  // namespace

CompileResult CleanCssEngine::compress(const std::string& file) {
    // The stylesheet's text goes on standard input: clean-css reads a named input through an
    // "@import url(NAME)" of its own, which a quote, a bracket or a backslash in the name breaks.
    int error = 0;
    const std::optional<std::string> text = bytesOf(file, error);
    if (!text) {
        CompileResult unread;
        unread.exception = std::filesystem::path(file).filename().string() + " could not be read: " +
                           utilities_detail::errorText(error);
        unread.filePath = file;
        return unread;
    }
    if (auto refused = textEncoding::refusedResult(file, *text, "cleancss")) return *refused;
    ToolRunOptions options = useNodeTool(library, function, "node_modules/clean-css-cli/bin/cleancss");
    // Run in the file's folder, clean-css keeps relative @import paths as written.
    options.workingDirectory = std::filesystem::path(file).parent_path();
    options.input = *text;
    ToolRun run = runTool(library, {function, "--inline", "none"}, "cleancss", options);
    run.error = withoutWarnings(run.error);
    CompileResult result = errorStreamRule(run, false);
    result.exception = removeLineBreaks(result.exception);
    result.filePath = file;
    return result;
}

}  // namespace vantrel
