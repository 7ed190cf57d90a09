#pragma once
// The page jobs of `Utilities`: layouts, page assembly, page models, Liquid rendering and route
// matching (defined in PageAssembly.cpp, PageModel.cpp, RubyPageEngines.cpp, RouteMatching.cpp).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/CompileResult.h"
#include "core/Json.h"

namespace vantrel {
struct PageSettings;
struct ModelResponse;
class ModelSourceService;
struct RouteData;
}  // namespace vantrel

namespace vantrel::Utilities {

// `root` is not read: the layouts and models are found from `config.root`.

// "none", or the layout line `{% layout "name" %}` + "\n" for the page (PageAssembly.cpp).
std::string layout(std::string_view page, const std::filesystem::path& root, const PageSettings& config);
// The page assembled into its layout, or a marker text (PageAssembly.cpp).
std::string buildLiquidPage(std::string_view page, const std::filesystem::path& root,
                        const PageSettings& config);
// The page model (PageModel.cpp). `queryString` and `formString` are the raw texts; a
// remote model source is fetched through `source`, which is never null.
ModelResponse getModel(const std::filesystem::path& root, std::string_view url,
                   std::string_view queryString, std::string_view formString,
                   const PageSettings& config, std::string_view customModel,
                   const ordered_json* metaModel, const ordered_json* routeVariables,
                   ModelSourceService* source);
// Renders a Liquid page with a new LiquidEngine (RubyPageEngines.cpp); the system-version
// flag is not passed on. `ignores`: the ignored folders joined with ",".
CompileResult compile(const std::string& page, const std::string& model, const std::string& templatePath,
                  const std::string& rootPath, const std::string& defaultTemplate, bool debug,
                  bool mavericks, const std::string& ignores);

// ---- Route matching (preview/RouteMatching.cpp) -----------------------------------------
// The first entry of the settings' "routes" that matches the raw request path (see
// preview/RouteMatching.h); nothing when none does.
std::optional<RouteData> matchRoute(std::string_view path, const ordered_json& routes);

}  // namespace vantrel::Utilities
