/*
 * Test doubles for page hosting and the two compilers. FakePageHost keeps real route matching on
 * the settings' routes, returns a script tag that names the session, appends each poll path to
 * pollUrls, and joins resource names onto one folder. FakeEngines stores each compile request in
 * its call list, then hands that stored record to a replaceable function and returns that
 * function's result.
 */
#pragma once
// Test doubles for the server that hosts template pages and for the Ruby runners.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "TempProject.h"
#include "preview/TemplatePages.h"

namespace vantrel::testing {

// Routes from the settings; script tags that show their session; poll URLs recorded.
class FakePageHost : public TemplatePageHost {
public:
    std::vector<std::string> pollUrls;
    // Empty until a test sets it, and then resource() returns the bare name.
    std::filesystem::path resources;                 // folder of the resources

    std::optional<RouteData> matchRoute(const std::string& path, const PageSettings& settings) override {
        return vantrel::matchRoute(path, settings.routes);
    }
    std::string liveRefreshScript(const std::string& sessionId, const PageSettings&) override {
        return "<script data-session='" + sessionId + "'></script>";
    }
    void recordPollUrl(const std::string& path, const PageSettings&) override { pollUrls.push_back(path); }
    std::filesystem::path resource(std::string_view name) override { return resources / std::string(name); }
};

// Records every call and answers with what the test set.
class FakeEngines : public PageEngines {
public:
    struct LiquidCall {
        std::string page, modelJson, templatePath, rootPath, defaultTemplate, ignores;
        bool debug;
    };
    struct HamlCall {
        std::string project, templateDirectory, viewFile, model;
        bool debug;
    };
    std::vector<LiquidCall> liquidCalls;
    std::vector<HamlCall> hamlCalls;
    // By default this echoes the page text, so the output shows what reached the compiler; a test
    // may assign its own function to shape the output or report failures.
    std::function<CompileResult(const LiquidCall&)> liquid = [](const LiquidCall& c) {
        CompileResult r;
        r.output = c.page;
        return r;
    };
    std::function<CompileResult(const HamlCall&)> haml = [](const HamlCall&) {
        CompileResult r;
        r.output = "<body>haml</body>";
        return r;
    };

    CompileResult compileLiquid(const std::string& page, const std::string& modelJson, const std::string& templatePath,
                                const std::string& rootPath, const std::string& defaultTemplate, bool debug,
                                const std::string& ignores) override {
        // The braces follow the struct's field order, so ignores comes before debug, unlike in the
        // parameter list.
        liquidCalls.push_back({page, modelJson, templatePath, rootPath, defaultTemplate, ignores, debug});
        // The function receives the stored record, so it sees exactly what the call list holds.
        return liquid(liquidCalls.back());
    }
    CompileResult runHaml(const std::string& project, const std::string& templateDirectory, const std::string& viewFile,
                          const std::string& model, bool debug) override {
        hamlCalls.push_back({project, templateDirectory, viewFile, model, debug});
        return haml(hamlCalls.back());
    }
};

}  // namespace vantrel::testing
