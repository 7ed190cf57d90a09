#include "tools/ImageProcessor.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>

#include "core/CaseInsensitive.h"
#include "core/Json.h"
#include "core/Log.h"
#include "core/Utilities.h"
#include "platform/MainQueue.h"
#include "platform/ProjectBounds.h"
#include "tools/ToolRun.h"

namespace vantrel {

namespace fs = std::filesystem;

namespace {

struct Installed {
    std::mutex mutex;
    ImageProcessor::Hooks hooks;
    std::shared_ptr<OptiPNG> front;  // the process-wide front end, made on first use
};

Installed& installed() {
    static Installed* one = new Installed();  // never destroyed: worker threads may outlive main
    return *one;
}

// Main thread: hands the line to the installed activity log.
void deliver(const std::string& text) {
    std::function<void(const std::string&)> log;
    {
        std::lock_guard lock(installed().mutex);
        log = installed().hooks.activityLog;
    }
    if (log) log(text);
}

void quitApplication() {
    std::function<void()> quit;
    {
        std::lock_guard lock(installed().mutex);
        quit = installed().hooks.quit;
    }
    if (quit) quit();
}

std::string fileName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

std::string absolutePath(const std::string& path) {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(path, ec);
    return ec ? path : absolute.lexically_normal().string();
}

// What became of one file, as its line tells it.
struct Handled {
    bool written = false;     // a smaller copy took its place
    std::string refused;      // why the tool left it as it was
    std::string notWritten;   // why the smaller copy could not take its place
};

// After a file was handled: its date into the cache and its line, unless it is gone or a newer
// save took its place (see the header). `read` is the file as the optimiser read it.
std::optional<std::string> recordAndDescribe(const std::string& path, const png::FileIdentity& read,
                                             const Handled& handled, FileDateCache& cache) {
    png::FileIdentity now;
    if (!png::identityOf(path, now)) {
        logLine("image optimiser: " + path + " is gone; no date and no line for it");
        return std::nullopt;
    }
    if (!handled.written && !(now == read)) {
        logLine("image optimiser: " + path + " changed while it was optimised; left to its own pass");
        return std::nullopt;
    }
    cache.recordDate(path, now.modifiedNs);
    if (!handled.notWritten.empty()) {
        // The write's own text names the file and ends with the system's reason, which is the news.
        const auto colon = handled.notWritten.rfind(": ");
        const std::string why = colon == std::string::npos ? handled.notWritten : handled.notWritten.substr(colon + 2);
        return "Optimising failed: " + fileName(path) + " (the optimised copy could not be written: " + why + ")";
    }
    if (!handled.refused.empty())
        return "Not optimised: " + fileName(path) + " (left as it was: " + handled.refused + ")";
    if (now.size == read.size) return "Optimised: " + fileName(path) + " (already optimised)";
    return "Optimised: " + fileName(path) + " from " + Utilities::byteSized(double(read.size)) + " to " +
           Utilities::byteSized(double(now.size));
}

// The first line of a tool's complaint, for a line of the activity log.
std::string firstLine(std::string text) {
    while (!text.empty() && (text.front() == '\n' || text.front() == ' ')) text.erase(0, 1);
    if (auto end = text.find('\n'); end != std::string::npos) text.erase(end);
    while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

// Replaces the file at `path`, read as `read`, by `bytes` when they are strictly smaller and the
// file is still the one read; fills `handled`.
void writeSmaller(const std::string& path, const png::FileIdentity& read, const std::string& bytes,
                  Handled& handled) {
    if (bytes.empty() || bytes.size() >= read.size) return;
    png::FileIdentity now;
    if (!png::identityOf(path, now) || !(now == read)) return;  // a newer save wins
    std::string error;
    const png::Replaced replaced = png::replaceIfSame(path, read, bytes, &error);
    handled.written = replaced == png::Replaced::written;
    if (replaced != png::Replaced::failed) return;  // written, or a newer save (or link) came first
    logLine("image optimiser: cannot write " + path + ": " + error);
    handled.notWritten = error.empty() ? std::string("unknown error") : error;
}

bool isImageName(const fs::path& path) {
    const std::string extension = asciiLowercased(path.extension().string());
    return extension == ".png" || extension == ".jpg" || extension == ".jpeg" || extension == ".svg";
}

}  // namespace

void ImageProcessor::install(Hooks hooks) {
    std::lock_guard lock(installed().mutex);
    installed().hooks = std::move(hooks);
}

void ImageProcessor::shutdown() {
    std::shared_ptr<OptiPNG> front;
    {
        std::lock_guard lock(installed().mutex);
        front = std::move(installed().front);
    }
    if (front) front->shutdown();
}

std::string ImageProcessor::jpegtranPath() {
    const char* custom = std::getenv("VANTREL_JPEGTRAN");
    return custom && *custom ? std::string(custom) : std::string("/usr/bin/jpegtran");
}

void ImageProcessor::updateActivityLog(const std::string& text) {
    MainQueue::post([text] { deliver(text); });
}

void ImageProcessor::processJpegs(const std::vector<std::string>& paths,
                                  const std::shared_ptr<FileDateCache>& fileCache) {
    for (const auto& given : paths) {
        const std::string path = absolutePath(given);
        png::FileIdentity read;
        if (!png::identityOf(path, read)) {
            logLine("image optimiser: " + path + " cannot be read");
            continue;
        }
        ToolRunOptions options;
        options.timeout = std::chrono::seconds(60);
        // The path is absolute, so jpegtran never reads it as one of its switches.
        const ToolRun run = runTool(jpegtranPath(), {"-copy", "all", "-optimize", path}, "jpegtran", options);
        const std::string& bytes = run.outputNotUtf8 ? run.rawOutput : run.output;
        Handled handled;
        const bool clean = run.process.status == ProcessResult::Status::Exited && run.process.exitCode == 0 &&
                           run.error.empty();
        if (!clean) {
            // A damaged or foreign file: jpegtran says why on standard error and writes nothing
            // worth keeping.
            const std::string complaint = run.failure().empty() ? run.error : run.failure();
            const std::string why =
                complaint.empty() ? "exit " + std::to_string(run.process.exitCode) : firstLine(complaint);
            logLine("image optimiser: jpegtran left " + path + " alone: " +
                    (complaint.empty() ? why : removeLineBreaks(complaint)));
            handled.refused = "jpegtran: " + why;
        } else if (bytes.empty()) {
            handled.refused = "jpegtran gave no image back";
        } else {
            writeSmaller(path, read, bytes, handled);
        }
        if (auto line = recordAndDescribe(path, read, handled, *fileCache)) updateActivityLog(*line);
    }
}

void ImageProcessor::processPngs(const std::vector<std::string>& paths,
                                 const std::shared_ptr<FileDateCache>& fileCache) {
    std::shared_ptr<OptiPNG> front;
    {
        std::lock_guard lock(installed().mutex);
        if (!installed().front)
            installed().front = OptiPNG::create(installed().hooks.engineMaker, [] { quitApplication(); });
        front = installed().front;
    }
    if (!front) return;
    for (const auto& given : paths) {
        const std::string path = absolutePath(given);
        png::FileIdentity queued;
        if (!png::identityOf(path, queued)) {
            logLine("image optimiser: " + path + " cannot be read");
            continue;
        }
        auto line = std::make_shared<std::optional<std::string>>();
        front->processFiles(
            {path}, [line] { if (*line) deliver(**line); },
            [path, queued, fileCache, line](const std::vector<png::Result>& results) {
                const png::Result& r = results.front();
                // The file as the engine read it; as queued when the engine could not open it.
                const png::FileIdentity read = r.read.inode != 0 ? r.read : queued;
                Handled handled;
                switch (r.outcome) {
                    case png::Result::Outcome::smaller: handled.written = true; break;
                    case png::Result::Outcome::unchanged: break;
                    case png::Result::Outcome::notWritten: handled.notWritten = r.reason; break;
                    case png::Result::Outcome::failed:
                    case png::Result::Outcome::leftAlone:
                        handled.refused = r.reason.empty() ? std::string("the optimiser cannot read it") : r.reason;
                        break;
                }
                *line = recordAndDescribe(path, read, handled, *fileCache);
            });
    }
}

std::optional<std::string> ImageProcessor::processSvg(
    const std::string& given, const std::function<CompileResult(const std::string&)>& optimise,
    FileDateCache& fileCache) {
    const std::string path = absolutePath(given);
    png::FileIdentity read;
    if (!png::identityOf(path, read)) {
        logLine("image optimiser: " + path + " cannot be read");
        return std::nullopt;
    }
    Handled handled;
    if (read.size == 0) {
        handled.refused = "the file is empty";
    } else {
        const CompileResult result = optimise(path);
        if (!result.exception.empty()) handled.refused = "svgo: " + firstLine(result.exception);
        else if (result.output.empty()) handled.refused = "svgo gave no image back";
        else writeSmaller(path, read, result.output, handled);
    }
    return recordAndDescribe(path, read, handled, fileCache);
}

std::vector<CompileResult> ImageProcessor::takeOutLinksOut(const std::string& rootIn, std::vector<std::string>& paths) {
    std::vector<CompileResult> issues;
    const fs::path root = fs::path(absolutePath(rootIn)).lexically_normal();
    const fs::path bare = root.has_filename() ? root : root.parent_path();  // no trailing "/"
    std::error_code ec;
    const fs::path realRoot = fs::canonical(bare, ec);
    if (ec) return issues;
    std::erase_if(paths, [&](const std::string& given) {
        const fs::path path(absolutePath(given));
        std::error_code error;
        const fs::path real = fs::canonical(path, error);
        if (error) return false;  // gone or dangling: the optimiser tells it
        const fs::path relative = path.lexically_relative(bare);
        // Reached through no link: the real path is the project's real folder and the same names.
        if (!relative.empty() && *relative.begin() != ".." && (realRoot / relative).lexically_normal() == real)
            return false;
        if (servableRealPath(bare, path) && isImageName(real)) return false;  // a link to an image of the project
        const fs::path inRoot = real.lexically_relative(realRoot);
        const bool inside = !inRoot.empty() && *inRoot.begin() != "..";
        CompileResult issue;
        issue.filePath = given;
        issue.type = "Image";
        const std::string name = relative.empty() || *relative.begin() == ".." ? path.string() : relative.string();
        issue.exception = name + " is a link to " + real.string() +
                          (inside ? ", which is not an image of the project" : ", outside the project") +
                          ": it was not optimised, and what it leads to was left as it was";
        logLine("image optimiser: " + issue.exception);
        issues.push_back(std::move(issue));
        return true;
    });
    return issues;
}

}  // namespace vantrel
