#include "tools/LiquidEngine.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "core/Log.h"
#include "core/UtilitiesDetail.h"
#include "platform/ToolResources.h"
#include "tools/ToolRun.h"

namespace vantrel {
namespace {

// A fresh file "template-XXXXXX<suffix>" (O_EXCL, 0600) holding `bytes`, in the run's private
// temporary folder. Existing files are never touched. A file that cannot be made or written
// whole (no space left, no folder) is removed again, and `error` says why, naming the folder: the
// run must not go on with an empty or cut input.
std::optional<std::string> writeInput(const std::string& suffix, const std::string& bytes, std::string& error) {
    auto folder = ToolResources::temporaryFolder();
    if (!folder) {
        error = "Vantrel has no temporary folder for the page's input files (none could be made in $TMPDIR or /tmp)";
        return std::nullopt;
    }
    std::string path = (*folder / ("template-XXXXXX" + suffix)).string();
    auto failed = [&](int code) {
        error = "The input file of the page could not be written in the temporary folder " + folder->string() + ": " +
                utilities_detail::errorText(code);
        return std::nullopt;
    };
    int fd = ::mkostemps(path.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
    if (fd < 0) return failed(errno);
    size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int code = n < 0 ? errno : ENOSPC;
            ::close(fd);
            ::unlink(path.c_str());
            return failed(code);
        }
        written += static_cast<size_t>(n);
    }
    // A file system may report a lack of space only when the file is closed.
    if (::close(fd) != 0 && errno != EINTR) {
        const int code = errno;
        ::unlink(path.c_str());
        return failed(code);
    }
    return path;
}

}  // namespace

CompileResult LiquidEngine::compile(const std::string& text, const std::string& model,
                                    const std::string& root, const std::string& templatePath,
                                    const std::string&layout, bool debug, const std::string& ignores) {
    std::string normalisedRoot = root;
    if (normalisedRoot.size() >= 2 && normalisedRoot.back() == '/') normalisedRoot.pop_back();
    const std::string ignoreList = ignores.empty() ? "ignores" : ignores;

    const auto gems = ToolResources::folder("gems");
    library = ToolResources::systemRuby().string();
    function = (gems / "liquid_runner.rb").string();

    std::string error;
    const auto templateFile = writeInput(".liquid", text, error);
    const auto modelFile = templateFile ? writeInput(".json", model, error) : std::nullopt;
    if (!templateFile || !modelFile) {
        if (templateFile) ::unlink(templateFile->c_str());
        logLine("liquid: the page was not rendered: " + error);
        CompileResult failed;
        failed.exception = error;
        return failed;
    }

    auto arguments = rubyLoadPath(gems, {"json_pure-1.8.1/lib", "liquid-2.4.1/lib",
                                         "custom-liquid-inheritance/lib", "i18n-0.6.9/lib"});
    arguments.insert(arguments.end(), {function, *templateFile, *modelFile, normalisedRoot, templatePath,
                                       layout, debug ? "true" : "false", ignoreList});
    ToolRunOptions options;
    options.systemRuby = true;
    options.timeout = timeout;
    ToolRun run = runTool(library, arguments, "liquid_runner.rb", options);

    ::unlink(templateFile->c_str());
    ::unlink(modelFile->c_str());
    return errorStreamRule(run);
}

}  // namespace vantrel
