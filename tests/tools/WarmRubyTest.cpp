// The Ruby runners through the warm Ruby (a process forked per run) against the same runs with a
// Ruby started for each: the same bytes out, the same error texts, the same ends; and the warm
// Ruby's own life: time limits, a crashing run, a warm Ruby that dies under a run, quitting, and
// a change of Ruby.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <mutex>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "EngineTestSupport.h"
#include "platform/ChildProcess.h"
#include "platform/ToolResources.h"
#include "preview/RubyPageEngines.h"
#include "tools/CollectionEngine.h"
#include "tools/GlobbingEngine.h"
#include "tools/HamlBinEngine.h"
#include "tools/HamlMainBinEngine.h"
#include "tools/JSONCompiler.h"
#include "tools/LiquidEngine.h"
#include "tools/SassBinEngine.h"
#include "tools/ToolRun.h"
#include "tools/WarmRuby.h"

using namespace vantrel;
using namespace vantrel::testing;

namespace {

// Flattens a result's three fields into one line so that two runs compare as a single string; each
// field sits in brackets so an empty one still shows, e.g. output "x" with no error and no file
// gives "output[x] exception[] file[]".
std::string described(const CompileResult& r) {
    return "output[" + r.output + "] exception[" + r.exception + "] file[" + r.filePath + "]";
}

// One described result per line, each followed by a newline, in the vector's order; an empty
// vector gives "".
std::string described(const std::vector<CompileResult>& results) {
    std::string text;
    for (const auto& r : results) text += described(r) + "\n";
    return text;
}

// Finds the process id of the warm Ruby launched by exactly this program path among the pairs that
// running() lists, returning the first match; 0 means none is running for it, which the tests read
// as "not on the warm road". A path spelled differently from the one the pool recorded finds
// nothing.
int warmRubyOf(const std::string& ruby) {
    for (const auto& [program, pid] : WarmRuby::shared().running())
        if (program == ruby) return pid;
    return 0;
}

// Each test starts with an empty work folder, VANTREL_SYSTEM_RUBY unset, the warm Ruby enabled and
// the system Ruby's warm Ruby already running, so every test body begins on the warm road.
class WarmRubyTest : public ::testing::Test {
protected:
    void SetUp() override {
        work = makeWorkFolder();
        // Unsets VANTREL_SYSTEM_RUBY for the test's life; the ScopedEnvironment puts back what was
        // there when TearDown resets it.
        env.reset(new ScopedEnvironment{{"VANTREL_SYSTEM_RUBY", std::nullopt}});
        // Enabled here as well as in TearDown, so the state a test starts in does not depend on a
        // test that ran before it.
        WarmRuby::shared().setEnabled(true);
        // The first run starts the system Ruby's warm Ruby (and runs one-shot meanwhile).
        JSONCompiler().compile((work / "none.json").string());
        // Waits for the start that the compile above set going, so the assertion below does not
        // race it.
        WarmRuby::shared().waitForStarts();
        // A fatal failure in SetUp skips the test body, so no test runs without a warm system
        // Ruby.
        ASSERT_NE(warmRubyOf(ToolResources::systemRuby().string()), 0);
    }
    // Tests such as bothRoads and AnotherRubyOrGemPathStartsAnotherWarmRuby switch the pool off;
    // it is switched on again before the environment is restored and the work folder removed.
    void TearDown() override {
        WarmRuby::shared().setEnabled(true);
        env.reset();
        fs::remove_all(work);
    }

    // `run` once through a Ruby of its own and once through the warm Ruby, each in a fresh copy
    // of the work folder made by `prepare`; both descriptions, and whether the warm Ruby ran.
    template <class Run>
    std::pair<std::string, std::string> bothRoads(const std::function<void(const fs::path&)>& prepare, Run run) {
        // Index 0 holds the one-shot road's text and index 1 the warm road's, matching the loop
        // variable.
        std::string described[2];
        // The one-shot road runs first, then the warm road, each in its own copy of the fixtures.
        for (int warm = 0; warm < 2; ++warm) {
            // Separate folders, so nothing the first run wrote (maps, caches, rewritten files) is
            // there for the second.
            const fs::path folder = work / (warm ? "warm" : "cold");
            // Removed first, so a folder left by an earlier case of the same test cannot leak into
            // this one.
            fs::remove_all(folder);
            fs::create_directories(folder);
            prepare(folder);
            // Only this flag picks the road: the same `run` is called both times.
            WarmRuby::shared().setEnabled(warm == 1);
            // The description is taken before the folder's name is replaced, so a path the tool
            // printed in another form stays as it was.
            described[warm] = run(folder);
            // The folder's name differs between the roads; the texts must not otherwise.
            for (size_t at; (at = described[warm].find(folder.string())) != std::string::npos;)
                described[warm].replace(at, folder.string().size(), "<work>");
        }
        // Left enabled afterwards, so code that follows in the test is on the warm road again.
        WarmRuby::shared().setEnabled(true);
        // Returned as {cold, warm}; callers unpack them in that order.
        return {described[0], described[1]};
    }

    fs::path work;
    std::unique_ptr<ScopedEnvironment> env;
};

// Copies the shared pages fixture and adds one template per way a run can end: output, a syntax
// error, a partial outside the templates, a missing view, exit, exit!, a raise of several lines,
// SEGV and KILL sent to itself, a report of the process's surroundings, and bytes that are not
// UTF-8; then Sass sources and JSON files.
void pagesFixture(const fs::path& folder) {
    fs::copy(fs::path(VANTREL_FIXTURES) / "pages", folder / "site", fs::copy_options::recursive);
    const fs::path templates = folder / "site" / "templates";
    writeFile(templates / "index.haml", "%p= model['h']\n");
    writeFile(templates / "page.haml", "= partial('includes/nav')\n:markdown\n  *hi*\n");
    writeFile(templates / "includes" / "nav.haml", "%nav= model['h'].size\n");
    // The indentation goes from four spaces back to two, which Haml rejects with a line number.
    writeFile(templates / "bad.haml", "%p\n    %a\n  %b\n");
    // The partial's path climbs two folders above the templates folder, out of the site.
    writeFile(templates / "escape.haml", "= partial('../../secret')\n");
    writeFile(templates / "exits.haml", "= exit(3)\n");
    // The C++ "\\n" leaves a backslash-n inside a Ruby double-quoted string, so Ruby raises a
    // message of two lines.
    writeFile(templates / "lines.haml", "= raise \"first\\n   second\"\n");
    // exit! ends Ruby at once, without running at_exit handlers or ensure blocks, unlike the plain
    // exit of exits.haml.
    writeFile(templates / "hard-exit.haml", "- exit!(7)\n");
    // The view sends SEGV to its own process, a crash; killed.haml sends KILL, which Ruby cannot
    // catch.
    writeFile(templates / "crash.haml", "- Process.kill(:SEGV, Process.pid)\n");
    writeFile(templates / "killed.haml", "- Process.kill(:KILL, Process.pid)\n");
    // Prints the working folder, $0, the argument count and whether RUBYOPT is set, so the warm
    // road must hand a run the same view of its process as a Ruby started for it.
    writeFile(templates / "where.haml", "%p= Dir.pwd + ' ' + $0 + ' ' + ARGV.size.to_s + ' ' + ENV.key?('RUBYOPT').to_s\n");
    writeFile(templates / "latin.haml", std::string("%p caf\xE9\n"));
    // Nested rules, a @warn and a glob import of the partials in parts/.
    writeFile(folder / "sass" / "site.scss", "$c: red; .a { .b { color: $c; } @warn \"w\"; }\n@import 'parts/*';\n");
    writeFile(folder / "sass" / "parts" / "_p2.scss", ".p2 { b: 2; }\n");
    writeFile(folder / "sass" / "parts" / "_p1.scss", ".p1 { a: 1; }\n");
    writeFile(folder / "sass" / "plain.scss", ".a { .b { color: blue; } }\n");
    writeFile(folder / "sass" / "indented.sass", ".a\n  color: green\n");
    // An unclosed brace: a Sass error.
    writeFile(folder / "sass" / "broken.scss", "a {");
    writeFile(folder / "json" / "good.json", "{\"a\": [1, 2]}");
    writeFile(folder / "json" / "bad.json", "{\"a\": [1, 2}\n\"secret\": 1");
}

// The Haml engines take the model base64-encoded; the JSON is encoded as it is.
std::string base64Model(const std::string& json) { return base64(json); }

}  // namespace

TEST_F(WarmRubyTest, PagesRenderTheSameOnBothRoads) {
    // Read once from the shared fixtures, not from the copy; both roads get the same page text.
    const std::string post = readFile(fs::path(VANTREL_FIXTURES) / "pages/templates/post.liquid");
    // The model's title has an escaped é, and the other objects are nested, so both roads must
    // decode and pass on the same structure.
    const std::string model =
        R"({"model":{"title":"T\u00e9"},"global":{"site":"S"},"request":{"query":{"a":"1"}},"vantrel":{"url":"/p","route":{"slug":"p"},"sitemap":[{"name":"n"}]}})";
    struct Case {
        const char* what;
        std::function<std::string(const fs::path&)> run;
    } cases[] = {
        {"a Liquid page with layout and model",
         [&](const fs::path& f) {
             // Here the site path ends in "/", in the other Liquid cases it does not, so both
             // spellings are compared.
             return described(LiquidEngine().compile(post, model, (f / "site").string() + "/",
                                                     (f / "site/templates").string(), "", false, ""));
         }},
        {"a Liquid model that is not an object",
         [&](const fs::path& f) {
             // An array where the engine expects an object for the model.
             return described(LiquidEngine().compile(post, "[1]", (f / "site").string(), (f / "site/templates").string(),
                                                     "", false, ""));
         }},
        {"a Liquid syntax error",
         [&](const fs::path& f) {
             return described(LiquidEngine().compile("{% if %}x", "{}", (f / "site").string(),
                                                     (f / "site/templates").string(), "", false, ""));
         }},
        {"a missing Liquid layout",
         [&](const fs::path& f) {
             return described(LiquidEngine().compile("{% layout \"none\" %}x", "{}", (f / "site").string(),
                                                     (f / "site/templates").string(), "", false, ""));
         }},
        {"a Liquid page that is not UTF-8",
         [&](const fs::path& f) {
             // The page text carries a byte that is not UTF-8.
             return described(LiquidEngine().compile(std::string("caf\xE9 {{ a }}"), R"({"a":1})",
                                                     (f / "site").string(), (f / "site/templates").string(), "", true,
                                                     "a,b"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto [cold, warm] = bothRoads(pagesFixture, c.run);
        EXPECT_EQ(warm, cold);
        EXPECT_NE(cold.find("output["), std::string::npos);
    }
    EXPECT_NE(warmRubyOf(ToolResources::systemRuby().string()), 0);  // the warm road was taken
}

// Returns a closure that captures the view name and model by value, because it is stored in the
// cases array and called long after `view` has returned.
TEST_F(WarmRubyTest, HamlViewsRenderAndFailTheSameOnBothRoads) {
    auto view = [](const char* name, std::string model = R"({"model":{"h":"<b>x</b>"}})") {
        return [name, model](const fs::path& f) {
            // The model goes base64-encoded; the site path ends in "/".
            return described(HamlMainBinEngine().run((f / "site").string() + "/", (f / "site/templates").string(), name,
                                                     base64Model(model), false));
        };
    };
    struct Case {
        const char* what;
        std::function<std::string(const fs::path&)> run;
    } cases[] = {
        {"the model unescaped", view("index.haml")},
        {"partials and Markdown", view("page.haml", R"({"model":{"h":"abc"}})")},
        {"a syntax error with its line", view("bad.haml")},
        {"a name that leaves the templates", view("escape.haml")},
        {"a missing view", view("missing.haml")},
        {"an exit inside a view", view("exits.haml")},
        {"a message of several lines", view("lines.haml")},
        {"a hard exit", view("hard-exit.haml")},
        {"a kill", view("killed.haml")},
        {"the run's own folder, name, arguments and environment", view("where.haml")},
        {"a view that is not UTF-8", view("latin.haml")},
        {"a model of 300 KB on standard input", view("index.haml", R"({"model":{"h":")" + std::string(300 * 1024, 'a') + "\"}}")},
        {"a model that is not JSON", view("index.haml", "{nope")},
        {"the single-file script",
         [](const fs::path& f) {
             // The single-file script gets the template's full path and the model as plain JSON,
             // not base64.
             return described(HamlBinEngine().run("", "index.haml", (f / "site/templates/index.haml").string(),
                                                  R"({"model":{"h":"y"}})"));
         }},
        {"the single-file script's error",
         [](const fs::path& f) {
             return described(HamlBinEngine().run("", "none.haml", (f / "site/templates/none.haml").string(), "{}"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto [cold, warm] = bothRoads(pagesFixture, c.run);
        EXPECT_EQ(warm, cold);
    }
}

TEST_F(WarmRubyTest, StylesChecksAndCollectionsTheSameOnBothRoads) {
    // The options are taken by value and copied into the closure with [=], since each closure runs
    // once per road after `sass` returns.
    auto sass = [](const char* source, const char* format, ordered_json options) {
        return [=](const fs::path& f) {
            SassBinEngine::Call call;
            call.source = (f / "sass" / source).string();
            call.format = format;
            call.outputCssPath = (f / "css/site.css").string();
            call.root = f.string() + "/";
            call.sassOptions = options;
            // The output path is a file that does not exist yet, inside a css folder the fixture
            // does not make.
            std::string text = described(SassBinEngine().compile(call));
            std::error_code ec;
            // A source map or a cache written on one road only would change the text, so their
            // presence is compared; the map's contents are compared too. The error_code overload
            // keeps the check from throwing.
            if (fs::exists(f / "css/site.css.map", ec)) text += " map[" + readFile(f / "css/site.css.map") + "]";
            if (fs::exists(f / ".sass-cache", ec)) text += " cache";
            return text;
        };
    };
    struct Case {
        const char* what;
        std::function<std::string(const fs::path&)> run;
    } cases[] = {
        {"Ruby Sass", sass("plain.scss", "scss", ordered_json::object())},
        {"Ruby Sass, indented and compressed", sass("indented.sass", "sass", {{"outputStyle", "compressed"}})},
        {"Ruby Sass with glob imports, a map and the cache",
         sass("site.scss", "scss", {{"globbing", true}, {"sourceMap", true}, {"cache", true}, {"lineNumbers", true}})},
        {"Ruby Sass without glob imports", sass("site.scss", "scss", ordered_json::object())},
        {"a Ruby Sass error", sass("broken.scss", "scss", ordered_json::object())},
        {"a missing Sass source", sass("none.scss", "scss", ordered_json::object())},
        {"a JSON file that parses", [](const fs::path& f) { return described(JSONCompiler().compile((f / "json/good.json").string())); }},
        {"a JSON error", [](const fs::path& f) { return described(JSONCompiler().compile((f / "json/bad.json").string())); }},
        {"a missing JSON file", [](const fs::path& f) { return described(JSONCompiler().compile((f / "json/none.json").string())); }},
        {"a glob", [](const fs::path& f) { return GlobbingEngine().run((f / "sass").string(), "parts/*"); }},
        {"a glob that matches nothing", [](const fs::path& f) { return GlobbingEngine().run((f / "sass").string(), "none/*"); }},
        {"the collections of a blog",
         [](const fs::path& f) {
             // The blog fixture is copied into each road's folder, so each road builds its own
             // cache from scratch.
             fs::copy(fs::path(VANTREL_FIXTURES) / "collections/blog", f / "blog", fs::copy_options::recursive);
             // The store keeps each file's time: the same on both copies.
             static const auto when = fs::file_time_type::clock::now() - std::chrono::hours(24);
             // Every file and folder of the copy gets that one time, since the store records each
             // file's time.
             for (const auto& entry : fs::recursive_directory_iterator(f / "blog")) fs::last_write_time(entry.path(), when);
             // The engine's result is followed by the two cache files it writes, so both roads
             // must write the same store.
             std::string text = described(CollectionEngine().run((f / "blog").string() + "/", (f / "blog/templates").string(), ""));
             return text + readFile(f / "blog/collections/.cache/processed.json") +
                    readFile(f / "blog/collections/.cache/indexed.json");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto [cold, warm] = bothRoads(pagesFixture, c.run);
        EXPECT_EQ(warm, cold);
    }
}

// Under a locale whose character set is not UTF-8 (LC_ALL=C), a project folder, a Liquid include,
// a Sass partial, a collection and its entry with letters outside ASCII: a Ruby tagged such names
// as binary and failed where they met UTF-8 text. Each run succeeds, the same on both roads and
// the same as under a UTF-8 locale; so does a run in a folder whose name is not UTF-8 (whatever
// it gives under a UTF-8 locale, it gives under C too).
TEST_F(WarmRubyTest, NamesOutsideAsciiUnderALocaleThatIsNotUtf8) {
    auto prepare = [](const fs::path& f) {
        // Two projects: one named with letters outside ASCII in valid UTF-8, one whose name holds
        // a byte that is not UTF-8.
        for (const std::string project : {"Ünï", "caf\xE9"}) {
            const fs::path site = f / project;
            writeFile(site / "templates/includes/grüße.liquid", "<p>Grüße {{ a }}</p>");
            writeFile(site / "templates/includes/nav.liquid", "<nav>{{ a }}</nav>");
            writeFile(site / "sass/_grüße.scss", ".g { content: \"Grüße\"; }\n");
            writeFile(site / "sass/_nav.scss", ".n { b: 1; }\n");
            writeFile(site / "sass/main.scss", "@import 'grüße';\n@import 'nav';\n");
            writeFile(site / "sass/ascii.scss", "@import 'nav';\n");
            writeFile(site / "collections/pösts/über.md", "---\ntitle: Über\npublished: true\n---\n\nÄ\n");
            // Static: one time for both projects and both roads, since the collection store keeps
            // each file's time.
            static const auto when = fs::file_time_type::clock::now() - std::chrono::hours(24);
            for (const auto& entry : fs::recursive_directory_iterator(site)) fs::last_write_time(entry.path(), when);
        }
    };
    auto liquid = [](const char* project, const char* text) {
        return [=](const fs::path& f) {
            // The include names come from the page text, the model's value is non-ASCII, and the
            // project folder varies per case.
            return described(LiquidEngine().compile(text, R"({"a":"Ä"})", (f / project).string(),
                                                    (f / project / "templates").string(), "", false, ""));
        };
    };
    auto sass = [](const char* project, const char* source) {
        return [=](const fs::path& f) {
            SassBinEngine::Call call;
            call.source = (f / project / "sass" / source).string();
            call.format = "scss";
            call.outputCssPath = (f / project / "css/main.css").string();
            // The root ends in "/"; the partial names in main.scss are resolved under it.
            call.root = (f / project).string() + "/";
            return described(SassBinEngine().compile(call));
        };
    };
    auto collections = [](const char* project) {
        return [=](const fs::path& f) {
            return described(CollectionEngine().run((f / project).string() + "/", (f / project / "templates").string(), ""));
        };
    };
    struct Case {
        const char* what;
        std::function<std::string(const fs::path&)> run;
        // An empty `wanted` skips the content check below but still compares the roads and the two
        // locales.
        std::string wanted;  // in the result; "" for a folder whose name is not UTF-8
    } cases[] = {
        {"a Liquid include", liquid("Ünï", "{% include 'grüße' %}{% include 'nav' %}"),
         "output[<p>Grüße Ä</p><nav>Ä</nav>] exception[]"},
        {"a Ruby Sass partial", sass("Ünï", "main.scss"), ".g {\n  content: \"Grüße\"; }\n"},
        {"a collection and its entry", collections("Ünï"), "output[ok] exception[] file[<work>/Ünï/collections/pösts/über.md]"},
        {"a Liquid include in a folder whose name is not UTF-8", liquid("caf\xE9", "{% include 'grüße' %}{% include 'nav' %}"), ""},
        {"a Ruby Sass partial in a folder whose name is not UTF-8", sass("caf\xE9", "ascii.scss"), ""},
        {"a collection in a folder whose name is not UTF-8", collections("caf\xE9"), ""},
    };
    // Filled with each case's one-shot text during the first locale, then used to check the second
    // locale against the first.
    std::vector<std::string> underUtf8;
    // C.UTF-8 must come first: the first pass records the texts the C pass is checked against.
    for (const char* locale : {"C.UTF-8", "C"}) {
        // LC_CTYPE and LANG are unset, so LC_ALL alone decides the character set the Ruby sees.
        ScopedEnvironment scoped{{"LC_ALL", locale}, {"LC_CTYPE", std::nullopt}, {"LANG", std::nullopt}};
        // The warm Ruby of this environment, started before the roads are compared.
        JSONCompiler().compile((work / "none.json").string());
        // Without this wait the warm road could still be running one-shot while the new warm Ruby
        // starts.
        WarmRuby::shared().waitForStarts();
        for (size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(std::string(c.what) + " under LC_ALL=" + locale);
            auto [cold, warm] = bothRoads(prepare, c.run);
            EXPECT_EQ(warm, cold);
            if (!c.wanted.empty()) {
                EXPECT_NE(cold.find(c.wanted), std::string::npos) << cold;
            }
            // With six cases the first pass pushes six texts; from then on the size equals the
            // case count and each C text is compared with the one at its index.
            if (underUtf8.size() < std::size(cases)) underUtf8.push_back(cold);
            else EXPECT_EQ(cold, underUtf8[i]);
        }
        EXPECT_NE(warmRubyOf(ToolResources::systemRuby().string()), 0);  // the warm road was taken
    }
}

// The frame's own view of a run: exit codes, signals, standard input and a working folder.
TEST_F(WarmRubyTest, RunsEndTheSameOnBothRoads) {
    const fs::path gems = ToolResources::folder("gems");
    const std::string render = (gems / "vantrel-haml" / "render.rb").string();
    // A nullopt input gives the run no standard input at all, although the arguments say
    // "--model_file -"; an empty folder passes an empty working directory on, and otherwise it
    // names a folder inside the run's copy.
    auto view = [&](const char* name, std::optional<std::string> input, fs::path folder = {}) {
        return [=](const fs::path& f) {
            ToolRunOptions options;
            // Marks the run as the system Ruby's, the road the warm Ruby serves.
            options.systemRuby = true;
            options.input = input;
            options.workingDirectory = folder.empty() ? fs::path() : f / folder;
            return described(runTool(ToolResources::systemRuby().string(),
                                     {"-I", (gems / "custom-liquid-inheritance/lib").string(), render, "--project_path",
                                      (f / "site").string(), "--template_path", (f / "site/templates").string(),
                                      "--view_file", name, "--model_file", "-", "--debug", "false"},
                                     "render.rb", options));
        };
    };
    struct Case {
        const char* what;
        std::function<std::string(const fs::path&)> run;
    } cases[] = {
        {"a plain run", view("index.haml", R"({"model":{"h":"1"}})")},
        {"no input at all", view("index.haml", std::nullopt)},
        {"an exit code", view("hard-exit.haml", "{}")},
        {"a crash (its report names addresses of its own: the end alone is compared)",
         [&](const fs::path& f) {
             // Only the text from "] launch[" on is kept, that is the launch error and the end of
             // the run, because the captured streams hold a crash report that differs between
             // runs.
             std::string text = view("crash.haml", "{}")(f);
             return text.substr(text.find("] launch["));
         }},
        {"a working folder", view("where.haml", "{}", "site")},
        {"a working folder that is missing", view("where.haml", "{}", "none")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto [cold, warm] = bothRoads(pagesFixture, c.run);
        EXPECT_EQ(warm, cold);
    }
}

TEST_F(WarmRubyTest, ARunPastTheMemoryLimitIsStoppedAloneAndTheWarmRubyGoesOn) {
    pagesFixture(work);
    // Starts from a 1 MiB string and doubles it without end, so the run can only stop at a limit.
    writeFile(work / "site/templates/grows.haml", "- s = 'x' * 1048576\n- loop { s += s }\n");
    RubyPageEngines engines;
    // A first render so the warm Ruby is running and its id can be taken.
    auto first = engines.runHaml((work / "site").string(), (work / "site/templates").string(), "index.haml",
                                 base64Model(R"({"model":{"h":"1"}})"), false);
    ASSERT_EQ(first.output, "<p>1</p>\n") << first.exception;
    const int warm = warmRubyOf(ToolResources::systemRuby().string());
    ASSERT_NE(warm, 0);

    // Lowered only after the first render, which kept the usual limit; the scope lasts to the end
    // of the test.
    ScopedEnvironment lowered{{"VANTREL_TOOL_MEMORY_LIMIT_MB", "300"}};
    auto grows = engines.runHaml((work / "site").string(), (work / "site/templates").string(), "grows.haml", "{}", false);
    // The message names the limit in force, 300 MB.
    EXPECT_EQ(grows.exception, "vantrel-haml/render.rb went past its memory limit of 300 MB and was stopped");
    // The same process id afterwards: only the job was stopped, not the warm Ruby.
    EXPECT_EQ(warmRubyOf(ToolResources::systemRuby().string()), warm);
    auto after = engines.runHaml((work / "site").string(), (work / "site/templates").string(), "index.haml",
                                 base64Model(R"({"model":{"h":"2"}})"), false);
    EXPECT_EQ(after.output, "<p>2</p>\n") << after.exception;
}

TEST_F(WarmRubyTest, ARunOverItsLimitIsStoppedAloneAndTheWarmRubyGoesOn) {
    pagesFixture(work);
    const fs::path marker = work / "pid";
    // The job writes its own id and its parent's to the marker before sleeping 600 seconds, far
    // past the one-second limit.
    writeFile(work / "site/templates/slow.haml",
              "- File.write('" + marker.string() + "', \"#{Process.pid} #{Process.ppid}\")\n- sleep 600\n");
    RubyPageEngines engines;  // the renders that must finish keep the usual limit
    // The same engines with a limit of 1000 ms, the "1 second" of the expected message.
    RubyPageEngines limited(std::chrono::milliseconds(1000));
    auto first = engines.runHaml((work / "site").string(), (work / "site/templates").string(), "index.haml",
                                 base64Model(R"({"model":{"h":"1"}})"), false);
    ASSERT_EQ(first.output, "<p>1</p>\n") << first.exception;
    const int warm = warmRubyOf(ToolResources::systemRuby().string());
    ASSERT_NE(warm, 0);

    auto slow = limited.runHaml((work / "site").string(), (work / "site/templates").string(), "slow.haml", "{}", false);
    EXPECT_EQ(slow.exception, "vantrel-haml/render.rb did not finish within 1 second and was stopped");
    int job = 0, parent = 0;
    // The marker reads "<job> <parent>"; if it is missing or empty both stay 0 and the next
    // assertion fails.
    std::istringstream(readFile(marker)) >> job >> parent;
    ASSERT_GT(job, 0);
    EXPECT_EQ(parent, warm);  // forked by the warm Ruby
    EXPECT_TRUE(processGone(job));  // killed and reaped before the answer came back
    EXPECT_EQ(warmRubyOf(ToolResources::systemRuby().string()), warm);
    auto after = engines.runHaml((work / "site").string(), (work / "site/templates").string(), "index.haml",
                                 base64Model(R"({"model":{"h":"2"}})"), false);
    EXPECT_EQ(after.output, "<p>2</p>\n") << after.exception;
}

TEST_F(WarmRubyTest, AWarmRubyThatDiesTakesItsRunsAlongAndIsStartedAgain) {
    pagesFixture(work);
    const fs::path marker = work / "pid";
    // Only the job's id is written: here its parent is the warm Ruby that is killed.
    writeFile(work / "site/templates/slow.haml", "- File.write('" + marker.string() + "', Process.pid.to_s)\n- sleep 600\n");
    RubyPageEngines engines;
    ASSERT_EQ(engines.runHaml((work / "site").string(), (work / "site/templates").string(), "index.haml",
                              base64Model(R"({"model":{"h":"1"}})"), false).output, "<p>1</p>\n");
    const int warm = warmRubyOf(ToolResources::systemRuby().string());
    ASSERT_NE(warm, 0);

    CompileResult slow;
    // On a thread, so the main thread can kill the warm Ruby while the job sleeps.
    std::thread running([&] {
        slow = engines.runHaml((work / "site").string(), (work / "site/templates").string(), "slow.haml", "{}", false);
    });
    // A marker that is present and not empty means the job is inside the view, past its write.
    ASSERT_TRUE(waitFor([&] { return fs::exists(marker) && !readFile(marker).empty(); }));
    ::kill(warm, SIGKILL);
    running.join();
    // The run reports signal 9 though KILL went to the warm Ruby, not to the job.
    EXPECT_EQ(slow.exception, "vantrel-haml/render.rb was terminated by signal 9");
    // The job dies along with its warm Ruby rather than sleeping on.
    EXPECT_TRUE(waitFor([&] { return processGone(std::atoi(readFile(marker).c_str())); }));
    // Right after the kill no warm Ruby is listed for the system Ruby.
    EXPECT_EQ(warmRubyOf(ToolResources::systemRuby().string()), 0);

    auto after = engines.runHaml((work / "site").string(), (work / "site/templates").string(), "index.haml",
                                 base64Model(R"({"model":{"h":"2"}})"), false);
    // The next render succeeds, though the new warm Ruby is only looked for after waitForStarts.
    EXPECT_EQ(after.output, "<p>2</p>\n") << after.exception;
    WarmRuby::shared().waitForStarts();
    const int again = warmRubyOf(ToolResources::systemRuby().string());
    EXPECT_NE(again, 0);
    // A new process, not the killed one.
    EXPECT_NE(again, warm);
}

// Quitting is for the rest of the process's life: the case runs in a child of the test.
TEST_F(WarmRubyTest, QuittingEndsTheWarmRubyAndTheRunsInIt) {
    pagesFixture(work);
    const fs::path marker = work / "pid";
    writeFile(work / "site/templates/slow.haml", "- File.write('" + marker.string() + "', Process.pid.to_s)\n- sleep 600\n");
    // The threadsafe style runs the child as a fresh run of the test binary, which suits a
    // scenario that starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each failed step ends the child with its own code, 2 to 7, and success with 0; _Exit skips
    // destructors and atexit handlers, so the child runs no teardown of its own.
    auto scenario = [&] {
        RubyPageEngines engines;
        const std::string site = (work / "site").string(), templates = (work / "site/templates").string();
        if (engines.runHaml(site, templates, "index.haml", base64Model(R"({"model":{"h":"1"}})"), false).output !=
            "<p>1</p>\n")
            std::_Exit(2);
        const int warm = warmRubyOf(ToolResources::systemRuby().string());
        if (warm == 0) std::_Exit(3);
        CompileResult slow;
        std::thread running([&] { slow = engines.runHaml(site, templates, "slow.haml", "{}", false); });
        if (!waitFor([&] { return fs::exists(marker) && !readFile(marker).empty(); })) std::_Exit(4);
        // Quitting while the slow job sleeps inside the warm Ruby.
        ChildProcess::quit();
        running.join();
        // The sleeping job ends by signal 9.
        if (slow.exception != "vantrel-haml/render.rb was terminated by signal 9") std::_Exit(5);
        // Both the warm Ruby and the job's process are gone.
        if (!waitFor([&] { return processGone(warm) && processGone(std::atoi(readFile(marker).c_str())); }))
            std::_Exit(6);
        // After quitting, a new run is refused: its launch error names the system Ruby with
        // "Operation canceled".
        auto late = engines.runHaml(site, templates, "index.haml", "{}", false);
        if (late.exception != ToolResources::systemRuby().string() + ": Operation canceled") std::_Exit(7);
        std::_Exit(0);
    };
    // The empty pattern accepts anything on the child's standard error; only the exit code is
    // checked.
    EXPECT_EXIT(scenario(), ::testing::ExitedWithCode(0), "");
}

TEST_F(WarmRubyTest, AnotherRubyOrGemPathStartsAnotherWarmRuby) {
    pagesFixture(work);
    // A Ruby of the user's own: a copy of the system's program.
    const fs::path custom = work / "custom-ruby";
    fs::create_directories(custom / "bin");
    // A byte-for-byte copy, so every road must give the same CSS; only the program's path and file
    // differ.
    fs::copy_file(ToolResources::systemRuby(), custom / "bin/ruby");
    // The path warmRubyOf looks for: bin/ruby under the folder given as rubyPath.
    const std::string launch = (custom / "bin/ruby").string();
    auto compile = [&](const std::string& gemPath) {
        SassBinEngine::Call call;
        call.source = (work / "sass/plain.scss").string();
        call.format = "scss";
        call.outputCssPath = (work / "css/site.css").string();
        call.root = work.string() + "/";
        call.rubyPath = custom.string();
        call.gemPath = gemPath;
        // rubyPath and gemPath are only the user's own when customRuby is set.
        call.customRuby = true;
        call.sassOptions = ordered_json::object();
        return SassBinEngine().compile(call);
    };
    WarmRuby::shared().setEnabled(false);
    // The reference result, taken with the pool off.
    const CompileResult cold = compile((work / "gems-a").string());
    WarmRuby::shared().setEnabled(true);
    EXPECT_EQ(described(compile((work / "gems-a").string())), described(cold));  // while it starts
    WarmRuby::shared().waitForStarts();
    const CompileResult warm = compile((work / "gems-a").string());
    EXPECT_EQ(described(warm), described(cold));
    // The warm Ruby is keyed by the launched program's path.
    const int first = warmRubyOf(launch);
    ASSERT_NE(first, 0);
    EXPECT_EQ(compile((work / "gems-a").string()).output, cold.output);
    // A second compile with the same gem path is served by the same process.
    EXPECT_EQ(warmRubyOf(launch), first);

    // Another gem path gives the same CSS but a new warm Ruby, which replaces the first.
    EXPECT_EQ(compile((work / "gems-b").string()).output, cold.output);  // another gem path
    WarmRuby::shared().waitForStarts();
    const int second = warmRubyOf(launch);
    EXPECT_NE(second, 0);
    EXPECT_NE(second, first);
    EXPECT_TRUE(waitFor([&] { return processGone(first); }));  // the one it replaced has ended

    // The program changed in place.
    fs::remove(custom / "bin/ruby");
    // Removed and copied again: the same bytes at the same path, but a new file, which starts a
    // third warm Ruby.
    fs::copy_file(ToolResources::systemRuby(), custom / "bin/ruby");
    EXPECT_EQ(compile((work / "gems-b").string()).output, cold.output);
    WarmRuby::shared().waitForStarts();
    const int third = warmRubyOf(launch);
    EXPECT_NE(third, 0);
    EXPECT_NE(third, second);
    // The replaced warm Ruby ends.
    EXPECT_TRUE(waitFor([&] { return processGone(second); }));
}

// The processes that `parent` has forked (by their parent process id).
static std::vector<int> childrenOf(int parent) {
    // Lists every process whose /proc entry gives `parent` as its parent id and that is not a
    // zombie.
    std::vector<int> children;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Only numeric entries are processes; names such as "self" are skipped.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = readFile(entry.path() / "stat");
        // The command name sits in parentheses and may hold spaces or ')', so fields are read
        // after the last ')'.
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        // For "1234 (ruby) S 1000 …", skipping ") " leaves "S 1000 …": state 'S', parent 1000.
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        int ppid = 0;
        rest >> state >> ppid;
        // A zombie has ended and waits to be reaped, so it is not counted as a live child.
        if (ppid == parent && state != 'Z') children.push_back(std::atoi(name.c_str()));
    }
    return children;
}

// Pages rendered many at once through the warm Ruby (each job in a process forked ahead of it or
// in one that has rendered before) each get their own page, and such a process killed from
// outside is replaced without the job noticing.
TEST_F(WarmRubyTest, ManyPagesAtOnceAndAKilledSpareEachGetTheirOwnPage) {
    pagesFixture(work);
    const std::string site = (work / "site").string(), templates = (work / "site/templates").string();
    // Each render must give n and n+1; a page handed to the wrong job would show another thread's
    // number.
    auto render = [&](int n) {
        return LiquidEngine().compile("{{ a }}-{{ a | plus: 1 }}", "{\"a\":" + std::to_string(n) + "}", site,
                                      templates, "", false, "");
    };
    ASSERT_EQ(render(1).output, "1-2");
    std::vector<std::string> wrong;
    std::mutex mutex;
    std::vector<std::thread> threads;
    // Twelve threads of four renders each, 48 in all; n = t*100 + i keeps every number distinct,
    // e.g. thread 3's third render wants "302-303".
    for (int t = 0; t < 12; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 4; ++i) {
                const int n = t * 100 + i;
                auto result = render(n);
                const std::string want = std::to_string(n) + "-" + std::to_string(n + 1);
                if (result.output != want || !result.exception.empty()) {
                    // Several threads record failures, so the list is guarded.
                    std::lock_guard lock(mutex);
                    wrong.push_back(want + " got [" + result.output + "] " + result.exception);
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // The message is only built on failure, so front() is never called on an empty list.
    EXPECT_TRUE(wrong.empty()) << wrong.front();

    const int warm = warmRubyOf(ToolResources::systemRuby().string());
    ASSERT_NE(warm, 0);
    for (int child : childrenOf(warm)) {  // the spares, its own and its helpers' (the helpers stay)
        // A child outside the warm Ruby's process group is killed itself; one inside its group is
        // left alone and its own children are killed instead.
        if (::getpgid(child) != warm) ::kill(child, SIGKILL);
        else
            for (int spare : childrenOf(child)) ::kill(spare, SIGKILL);
    }
    // Two renders after the kills still get their own pages from the same warm Ruby.
    EXPECT_EQ(render(7).output, "7-8");
    EXPECT_EQ(render(8).output, "8-9");
    EXPECT_EQ(warmRubyOf(ToolResources::systemRuby().string()), warm);
}

// Liquid pages rendered one after another share a process, which sees the project as it is at
// each render (a file added between two renders is found by the second); a render over its limit
// ends that process alone, and the next render is served as before.
TEST_F(WarmRubyTest, LiquidRendersShareAProcessThatSeesEachRenderAfresh) {
    pagesFixture(work);
    const std::string site = (work / "site").string(), templates = (work / "site/templates").string();
    RubyPageEngines engines;
    RubyPageEngines limited(std::chrono::milliseconds(1000));
    // asset_url yields the bare name while img/logo-x.png is missing and "/img/logo-x.png" once it
    // exists, so the output shows whether a render saw the file.
    auto logo = [&] {
        return engines.compileLiquid("{{ 'logo-x.png' | asset_url }} {{ n }}", R"({"n":1})", templates, site, "",
                                     false, "");
    };
    ASSERT_EQ(logo().output, "logo-x.png 1");
    const int warm = warmRubyOf(ToolResources::systemRuby().string());
    ASSERT_NE(warm, 0);
    auto sorted = [](std::vector<int> pids) {
        std::sort(pids.begin(), pids.end());
        return pids;
    };
    // The children of the warm Ruby before the renders, sorted so the later list compares as a
    // set.
    const std::vector<int> before = sorted(childrenOf(warm));
    // Added between two renders: only a process that looks at the project afresh for each render
    // finds it.
    writeFile(work / "site/img/logo-x.png", "png");
    EXPECT_EQ(logo().output, "/img/logo-x.png 1");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(logo().output, "/img/logo-x.png 1");
    EXPECT_EQ(sorted(childrenOf(warm)), before);  // no process forked for these renders

    // A loop of a billion steps cannot end within the 1000 ms limit.
    auto slow = limited.compileLiquid("{% for i in (1..1000000000) %}{{ i }}{% endfor %}", "{}", templates, site, "",
                                      false, "");
    EXPECT_EQ(slow.exception, "liquid_runner.rb did not finish within 1 second and was stopped");
    // Only the rendering process ended; the warm Ruby is the same.
    EXPECT_EQ(warmRubyOf(ToolResources::systemRuby().string()), warm);
    fs::remove(work / "site/img/logo-x.png");
    // After the file is removed the bare name comes back, served by the process that replaced the
    // one stopped.
    EXPECT_EQ(logo().output, "logo-x.png 1");
}

// The process that has rendered a Liquid page waits for the next render, and only a render takes
// it: a Sass compile or a Haml view that comes meanwhile runs in a process forked for it alone,
// and the rendering process is still there after it, waiting.
TEST_F(WarmRubyTest, OnlyALiquidRenderTakesTheProcessOfAnEarlierRender) {
    pagesFixture(work);
    const std::string site = (work / "site").string(), templates = (work / "site/templates").string();
    RubyPageEngines engines;
    // The system Ruby's warm Ruby that SetUp started.
    const int warm = warmRubyOf(ToolResources::systemRuby().string());
    ASSERT_NE(warm, 0);
    // The warm Ruby's process that shows the Liquid runner's command line (a job's process takes
    // its job's; the spare and the helpers show the warm Ruby's own).
    auto renderer = [&] {
        // The first child whose command line contains the runner's name, 0 if none; /proc's
        // cmdline separates arguments with NUL bytes, and the substring is still found.
        for (int child : childrenOf(warm))
            if (readFile(fs::path("/proc") / std::to_string(child) / "cmdline").find("liquid_runner.rb") !=
                std::string::npos)
                return child;
        return 0;
    };
    struct Case {
        const char* what;
        std::function<CompileResult()> run;
    } cases[] = {
        {"a Sass compile",
         [&] {
             SassBinEngine::Call call;
             call.source = (work / "sass/plain.scss").string();
             call.format = "scss";
             call.outputCssPath = (work / "css/plain.css").string();
             // Only source, format and output path are set; the other fields keep their defaults.
             return SassBinEngine().compile(call);
         }},
        {"a Haml view",
         [&] {
             return HamlMainBinEngine().run(site + "/", templates, "index.haml", base64Model(R"({"model":{"h":"x"}})"),
                                            false);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A render first, so a process that has rendered is waiting before the other job comes.
        ASSERT_EQ(engines.compileLiquid("{{ n }}", R"({"n":1})", templates, site, "", false, "").output, "1");
        const int rendered = renderer();
        ASSERT_NE(rendered, 0);
        const CompileResult result = c.run();
        EXPECT_EQ(result.exception, "");
        EXPECT_NE(result.output, "");
        // The same process still shows the runner's command line: the other job did not take it.
        EXPECT_EQ(renderer(), rendered);
    }
}

// A runner script changed under a running warm Ruby (the application updated in place) runs as
// it is now, not as it was when the warm Ruby read it.
TEST_F(WarmRubyTest, AChangedRunnerScriptRunsAsChanged) {
    pagesFixture(work);
    const fs::path resources = work / "resources";
    fs::create_directories(resources);
    // A private copy of the gems, so the runner can be edited without touching the installed one.
    fs::copy(ToolResources::folder("gems"), resources / "gems", fs::copy_options::recursive);
    // Points the resources at the copy for this test; a warm Ruby of this gems folder starts for
    // it.
    ScopedEnvironment chosen{{"VANTREL_RESOURCES", resources.string()}};
    auto render = [&] {
        return LiquidEngine().compile("{{ a }}", R"({"a":"x"})", (work / "site").string(),
                                      (work / "site/templates").string(), "", false, "");
    };
    ASSERT_EQ(render().output, "x");  // the warm Ruby of this gems folder starts meanwhile
    WarmRuby::shared().waitForStarts();
    ASSERT_EQ(render().output, "x");

    const fs::path runner = resources / "gems/liquid_runner.rb";
    // The appended line writes "|" and the parent id after the page.
    writeFile(runner, readFile(runner) + "$stdout.write(\"|#{Process.ppid}\")\n");
    const auto changed = render();
    ASSERT_EQ(changed.output.substr(0, 2), "x|") << changed.exception;
    // The number after "x|" is the render's parent id; not the test process means the warm road
    // ran the changed script.
    EXPECT_NE(std::atoi(changed.output.c_str() + 2), static_cast<int>(::getpid()));  // run by the warm Ruby
}

// A Ruby that is a script (the fake Ruby of the tests, a version manager's wrapper) runs each
// call itself: nothing warm starts for it.
TEST_F(WarmRubyTest, ARubyThatIsAScriptStaysOneShot) {
    const fs::path log = work / "log";
    // The fake Ruby logs its arguments to the log file and prints "page".
    ScopedEnvironment fake{{"VANTREL_SYSTEM_RUBY", fakeRuby()}, {"FAKE_RUBY_LOG", log.string()},
                           {"FAKE_RUBY_STDOUT", "page"}};
    EXPECT_EQ(LiquidEngine().compile("x", "{}", work.string(), work.string(), "", false, "").output, "page");
    // Nothing warm is listed for the fake Ruby's path.
    EXPECT_EQ(warmRubyOf(fakeRuby()), 0);
    // The last argument the fake Ruby recorded.
    EXPECT_EQ(recordedArguments(log).back(), "ignores");
}
