/*
 * Stands in for the page host and for the Liquid and Haml engines, so template-page tests run
 * without a server and without running the engines. FakePageHost answers with fixed settings and a
 * fixed socket and records the poll URLs it is given. PageRequest wraps a router request around an
 * HTTP request of its own. FakeEngines records each compile call and hands it to a callback that
 * tests can replace; by default the callback echoes the Liquid page or returns a fixed Haml body.
 */
#pragma once
// Test doubles for the server that hosts template pages and for the Ruby runners.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "TempProject.h"
#include "core/Config.h"
#include "platform/http/Request.h"
#include "preview/TemplatePages.h"

namespace vantrel::testing {

// The preview port "4321", resources from a folder, poll URLs recorded.
class FakePageHost : public PreviewHost {
public:
    // Every URL passed to setPollUrl, kept in order.
    std::vector<std::string> pollUrls;
    std::filesystem::path resources;  // folder of the resources

    // The settings come from a default-constructed Config that tests cannot reach, so every
    // snapshot holds the defaults.
    Config::Snapshot config() const override { return settings_.snapshot(); }
    std::string socket() const override { return "4321"; }
    void setPollUrl(std::string url) override { pollUrls.push_back(std::move(url)); }
    // Joins the name under resources without checking that the file exists.
    std::filesystem::path resource(std::string_view name) const override { return resources / std::string(name); }
    void openInEditor(const std::filesystem::path&) override {}

private:
    Config settings_;
};

// A request as the router prepares it, for template pages alone.
struct PageRequest {
    // Declared before request, so it is constructed first; request is built from it in the
    // constructor's initializer.
    http::Request http;
    RouterRequest request;
    // The null pointer, the two false flags and the empty last member are the same for every test
    // page.
    PageRequest(std::string path, std::string query, std::string form, std::string sessionId, bool newId)
        : request{http, nullptr, std::move(path), std::move(query), std::move(form), false, false,
                  std::move(sessionId), newId, {}} {}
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
    // By default the Liquid output is the page text itself.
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
        // The call is stored before the callback runs, and the callback receives the stored
        // record, so a callback that throws still leaves the call recorded.
        liquidCalls.push_back({page, modelJson, templatePath, rootPath, defaultTemplate, ignores, debug});
        return liquid(liquidCalls.back());
    }
    CompileResult runHaml(const std::string& project, const std::string& templateDirectory, const std::string& viewFile,
                          const std::string& model, bool debug) override {
        // Haml calls are recorded the same way, before the haml callback runs.
        hamlCalls.push_back({project, templateDirectory, viewFile, model, debug});
        return haml(hamlCalls.back());
    }
};

}  // namespace vantrel::testing
