#include "tools/LiquidEngine.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/ToolResources.h"
#include "tools/ToolRun.h"

namespace vantrel {
namespace {

// A fresh file "template-XXXXXX<suffix>" (O_EXCL, 0600) holding `bytes`; "" when it cannot be
// made (the runner then reports its own read error). Existing files are never touched.
std::string writeInput(const std::string& suffix, const std::string& bytes) {
    auto folder = ToolResources::temporaryFolder();
    if (!folder) return {};
    std::string path = (*folder / ("template-XXXXXX" + suffix)).string();
    int fd = ::mkostemps(path.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
    if (fd < 0) return {};
    size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    ::close(fd);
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

    const std::string templateFile = writeInput(".liquid", text);
    const std::string modelFile = writeInput(".json", model);

    auto arguments = rubyLoadPath(gems, {"json_pure-1.8.1/lib", "liquid-2.4.1/lib",
                                         "custom-liquid-inheritance/lib", "i18n-0.6.9/lib"});
    arguments.insert(arguments.end(), {function, templateFile, modelFile, normalisedRoot, templatePath,
                                       layout, debug ? "true" : "false", ignoreList});
    ToolRunOptions options;
    options.systemRuby = true;
    options.timeout = timeout;
    ToolRun run = runTool(library, arguments, "liquid_runner.rb", options);

    if (!templateFile.empty()) ::unlink(templateFile.c_str());
    if (!modelFile.empty()) ::unlink(modelFile.c_str());
    return errorStreamRule(run);
}

}  // namespace vantrel
