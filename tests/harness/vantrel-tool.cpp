// Developer harness: runs one tool engine and prints its result as JSON. Not shipped.
//
//   vantrel-tool run --rule error-stream|empty-output|marker=TEXT -- PROGRAM ARGS...
//   vantrel-tool liquid --text T --model JSON --root R --templates T [--layout L] [--debug] [--ignores I]
//   vantrel-tool haml --project P --templates T --view V --model BASE64 [--debug]
//   vantrel-tool collections ROOT WITH [IGNORES]
//   vantrel-tool json PATH
//   vantrel-tool ruby-details [RUBY]
#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "core/Json.h"
#include "tools/CollectionEngine.h"
#include "tools/CustomRubyEngine.h"
#include "tools/HamlMainBinEngine.h"
#include "tools/JSONCompiler.h"
#include "tools/LiquidEngine.h"
#include "tools/ToolRun.h"

using namespace vantrel;

namespace {

ordered_json toJson(const CompileResult& r) {
    return {{"filePath", r.filePath}, {"exception", r.exception}, {"output", r.output}};
}

int usage() {
    std::cerr << "usage: vantrel-tool run --rule R -- PROGRAM ARGS | liquid ... | haml ... | collections ROOT WITH "
                 "[IGNORES] | json PATH | ruby-details [RUBY]\n";
    return 2;
}

// "--name value" pairs and "--flag" flags (a flag is followed by another option or nothing).
std::map<std::string, std::string> options(const std::vector<std::string>& args) {
    std::map<std::string, std::string> found;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i].rfind("--", 0) != 0) continue;
        bool hasValue = i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0;
        std::string name = args[i].substr(2);
        found[name] = hasValue ? args[++i] : "true";
    }
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string command = argv[1];
    std::vector<std::string> args(argv + 2, argv + argc);
    ordered_json out;

    if (command == "run") {
        std::string rule = "error-stream";
        size_t i = 0;
        for (; i < args.size() && args[i] != "--"; ++i) {
            if (args[i] == "--rule" && i + 1 < args.size()) rule = args[++i];
        }
        if (i + 1 >= args.size()) return usage();
        std::vector<std::string> rest(args.begin() + static_cast<long>(i) + 2, args.end());
        ToolRun run = runTool(args[i + 1], rest, args[i + 1]);
        CompileResult result;
        if (rule == "error-stream") result = errorStreamRule(run);
        else if (rule == "empty-output") result = emptyOutputRule(run);
        else if (rule.rfind("marker=", 0) == 0) result = markerRule(run, rule.substr(7));
        else return usage();
        out = toJson(result);
        out["outputNotUtf8"] = run.outputNotUtf8;
    } else if (command == "liquid") {
        auto o = options(args);
        out = toJson(LiquidEngine().compile(o["text"], o.count("model") ? o["model"] : "{}", o["root"],
                                            o["templates"], o["layout"], o.count("debug") > 0, o["ignores"]));
    } else if (command == "haml") {
        auto o = options(args);
        out = toJson(HamlMainBinEngine().run(o["project"], o["templates"], o["view"], o["model"], o.count("debug") > 0));
    } else if (command == "collections" && args.size() >= 2) {
        out = ordered_json::array();
        for (const auto& r : CollectionEngine().run(args[0], args[1], args.size() > 2 ? args[2] : ""))
            out.push_back(toJson(r));
    } else if (command == "json" && args.size() == 1) {
        out = toJson(JSONCompiler().compile(args[0]));
    } else if (command == "ruby-details") {
        out = CustomRubyEngine().details(args.empty() ? "" : args[0]);
    } else {
        return usage();
    }
    std::cout << json::pretty(out) << "\n";
    return 0;
}
