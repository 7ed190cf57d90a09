// settings-probe: runs settings steps against one delegate in one process, with recording
// doubles for the shell and throwaway state, and prints one JSON line per step:
//   {"step", "result", "config", "calls", "sheets", "events"}
// Steps:
//   open DIR              remember DIR/, load its vantrel.json as a project opening (as migrated;
//                         the file is migrated once it loaded), show the load-error sheet when
//                         the result is not empty
//   reload FILE           copy FILE over the remembered folder's vantrel.json and load it again
//   remove                delete the remembered folder's vantrel.json
//   missing               write a settings file for the open project (configMissing)
//   simple DIR P L S J    remember DIR/ and write a simple-mode file (partner, location, style, script)
//   migrate DIR           migrate DIR's vantrel.json
// Options before the steps:
//   --no-ruby-found       a Ruby detector that finds nothing
//   --no-check            a JSON checker that accepts every file (no Ruby run)
// Every sheet is closed with its first button after each step.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "app/UtilitiesSettings.h"
#include "../app/doubles/SettingsDoubles.h"
#include "app/SettingsFile.h"
#include "core/Utilities.h"

using namespace vantrel;
using namespace vantrel::testing;
namespace fs = std::filesystem;

namespace {

std::string folderText(const std::string& dir) {
    std::error_code ec;
    std::string path = fs::absolute(dir, ec).lexically_normal().string();
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

ordered_json sheetJson(const Sheet& s) {
    return {{"messageText", s.messageText}, {"informativeText", s.informativeText}, {"buttons", s.buttons}};
}

int usage() {
    std::fprintf(stderr,
                 "usage: settings-probe [--no-ruby-found] [--no-check] STEP...\n"
                 "steps: open DIR | reload FILE | remove | missing | simple DIR P L S J | migrate DIR\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    SettingsBench bench;
    size_t i = 0;
    bool acceptAll = false;
    bool noRuby = false;
    for (; i < args.size() && args[i].rfind("--", 0) == 0; ++i) {
        if (args[i] == "--no-ruby-found") noRuby = true;
        else if (args[i] == "--no-check") acceptAll = true;
        else return usage();
    }
    if (!acceptAll) bench.realChecker = &rubySettingsChecker();
    if (noRuby) bench.detector.answer = kCustomRubyErrorMarker;
    else bench.realDetector = &loginShellRubyDetector();
    bench.rewire();
    if (i >= args.size()) return usage();

    auto need = [&](size_t n) { return i + n <= args.size(); };
    while (i < args.size()) {
        const std::string step = args[i++];
        size_t sheetsBefore = bench.sheets.all.size();
        size_t eventsBefore = bench.analytics.entries.size();
        bench.log.calls.clear();
        ordered_json result = nullptr;

        if (step == "open" && need(1)) {
            std::string folder = folderText(args[i++]);
            bench.remember(folder);
            fs::path file = settings_file::in(folder);
            std::string error = Utilities::loadThenFixTheConfig(
                folder, [&](const std::optional<std::string>& text) { return bench.app().setupConfig(text, file, true); });
            if (!error.empty()) bench.app().configError(error);
            result = error;
        } else if (step == "reload" && need(1)) {
            fs::path source = args[i++];
            if (!bench.remembered()) return usage();
            fs::path file = settings_file::in(*bench.remembered());
            std::error_code ec;
            fs::copy_file(source, file, fs::copy_options::overwrite_existing, ec);
            if (ec) {
                std::fprintf(stderr, "settings-probe: cannot copy %s: %s\n", source.c_str(), ec.message().c_str());
                return 1;
            }
            result = bench.app().setupConfig(settings_file::read(file), file, false);
        } else if (step == "remove") {
            if (!bench.remembered()) return usage();
            std::error_code ec;
            fs::remove(settings_file::in(*bench.remembered()), ec);
        } else if (step == "missing") {
            bench.app().configMissing();
        } else if (step == "simple" && need(5)) {
            bench.remember(folderText(args[i]));
            bench.app().setupSimpleConfig(args[i + 1], args[i + 2], args[i + 3], args[i + 4]);
            i += 5;
        } else if (step == "migrate" && need(1)) {
            Utilities::fixTheConfig(folderText(args[i++]));
        } else {
            return usage();
        }

        bench.sheets.endAll();
        ordered_json sheets = ordered_json::array();
        for (size_t s = sheetsBefore; s < bench.sheets.all.size(); ++s) sheets.push_back(sheetJson(bench.sheets.all[s]));
        ordered_json events = ordered_json::array();
        for (size_t e = eventsBefore; e < bench.analytics.entries.size(); ++e) {
            events.push_back({{"event", bench.analytics.entries[e].name},
                              {"properties", bench.analytics.entries[e].properties}});
        }
        ordered_json line{{"step", step},
                          {"result", result},
                          {"config", configJson(*bench.app().config().snapshot())},
                          {"calls", bench.log.json()},
                          {"sheets", sheets},
                          {"events", events}};
        std::cout << json::dump(line) << std::endl;
    }
    return 0;
}
