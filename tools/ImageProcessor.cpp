#include "tools/ImageProcessor.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>

#include "core/Json.h"
#include "core/Log.h"
#include "core/Utilities.h"
#include "platform/MainQueue.h"
#include "tools/ToolRun.h"

namespace vantrel {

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

// After a file was handled: its date into the cache and its line, unless it is gone or a newer
// save took its place (see the header). `read` is the file as the optimiser read it.
std::optional<std::string> recordAndDescribe(const std::string& path, const png::FileIdentity& read, bool written,
                                             FileDateCache& cache) {
    png::FileIdentity now;
    if (!png::identityOf(path, now)) {
        logLine("image optimiser: " + path + " is gone; no date and no line for it");
        return std::nullopt;
    }
    if (!written && !(now == read)) {
        logLine("image optimiser: " + path + " changed while it was optimised; left to its own pass");
        return std::nullopt;
    }
    cache.recordDate(path, now.modifiedNs);
    if (now.size == read.size) return "Optimised: " + fileName(path) + " (already optimised)";
    return "Optimised: " + fileName(path) + " from " + Utilities::byteSized(double(read.size)) + " to " +
           Utilities::byteSized(double(now.size));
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
        bool written = false;
        const bool clean = run.process.status == ProcessResult::Status::Exited && run.process.exitCode == 0 &&
                           run.error.empty();
        if (!clean) {
            logLine("image optimiser: jpegtran left " + path + " alone: " +
                    (run.failure().empty() ? std::string("exit ") + std::to_string(run.process.exitCode)
                                           : removeLineBreaks(run.failure())));
        } else if (!bytes.empty() && bytes.size() < read.size) {
            png::FileIdentity now;
            if (png::identityOf(path, now) && now == read) {
                std::string error;
                written = json::writeFileAtomically(path, bytes, &error);
                if (!written) logLine("image optimiser: cannot write " + path + ": " + error);
            }
        }
        if (auto line = recordAndDescribe(path, read, written, *fileCache)) updateActivityLog(*line);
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
                *line = recordAndDescribe(path, read, r.outcome == png::Result::Outcome::smaller, *fileCache);
            });
    }
}

}  // namespace vantrel
