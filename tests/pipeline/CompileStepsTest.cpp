// The compile steps on a real project folder with recording tool doubles: output paths, the error
// stylesheet and what a failure leaves on disk, what a success writes, refreshes and logs inside
// and outside the preprocessor locations, the Sass engine choice, CoffeeScript, prefixing, the
// Compass set-up and table, and the walkers.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "CompileTestSupport.h"
#include "WatcherTestSupport.h"
#include "core/Config.h"
#include "core/Utilities.h"
#include "pipeline/ProjectWatcher.h"
#include "platform/ToolResources.h"
#include "pipeline/CompileSteps.h"
#include "pipeline/FileTimes.h"

namespace vantrel::test {
namespace {

namespace fs = std::filesystem;

fs::file_time_type mtime(const std::string& path) { return fs::last_write_time(path); }

// Sets the date a fixed number of seconds before now, whatever the file's current date.
void age(const std::string& path, int seconds) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(seconds));
}

TEST(CompiledPath, OutputPathsFoldTheOutputExtensionAndKeepOnlyTheNameInAFolder) {
    const std::string r = "/p/";
    struct Case {
        std::string file;
        std::optional<std::string> folder;
        std::string extension;
        std::string expected;
    } cases[] = {
        {"/p/css/site.scss", std::nullopt, "css", "/p/css/site.css"},
        {"/p/css/site.css.scss", std::nullopt, "css", "/p/css/site.css"},
        {"/p/css/site.CSS.scss", std::nullopt, "css", "/p/css/site.css"},
        {"/p/a.css.b/site.scss", std::nullopt, "css", "/p/a.b/site.css"},  // folded in folder names too
        {"/p/sass/site.scss", std::string("build/css"), "css", "/p/build/css/site.css"},
        {"/p/other/deep/site.css.scss", std::string("build/css"), "css", "/p/build/css/site.css"},
        {"/p/sass/site.scss", std::string(""), "css", "/p/site.css"},  // "" is the root itself
        {"/p/js/app.js.coffee", std::nullopt, "js", "/p/js/app.js"},
        {"/p/js/app.coffee", std::string("out/js/"), "js", "/p/out/js/app.js"},
        {"/p/js/noext", std::nullopt, "js", "/p/js/noext.js"},
    };
    // The root is passed with its slash. A folder, when given, replaces the source's folder
    // relative to the root, and "" means the root itself. An inner .css in the name is dropped in
    // any letter case, and the output always ends in the lower-case extension.
    for (const auto& c : cases)
        EXPECT_EQ(compileSteps::sortOutCompiledPath(r, c.file, c.folder, c.extension), c.expected) << c.file;
}

TEST(CompiledPath, TheProjectFolderKeepsItsOwnNameWhateverItHolds) {
    struct Case {
        std::string root;
        std::string file;
        std::string extension;
        std::string expected;
    } cases[] = {
        // A project named like an output's marker: its outputs stay inside it.
        {"/home/u/site.css.v2/", "/home/u/site.css.v2/css/s.scss", "css", "/home/u/site.css.v2/css/s.css"},
        {"/home/u/site.CSS.v2", "/home/u/site.CSS.v2/css/s.css.scss", "css", "/home/u/site.CSS.v2/css/s.css"},
        {"/home/u/shop.js.v2/", "/home/u/shop.js.v2/js/a.coffee", "js", "/home/u/shop.js.v2/js/a.js"},
        // Folders inside the project still fold, as they always did.
        {"/home/u/site.css.v2/", "/home/u/site.css.v2/a.css.b/s.scss", "css", "/home/u/site.css.v2/a.b/s.css"},
    };
    // The root's own name is never folded: site.css.v2 keeps its .css with or without a trailing
    // slash, while folders below it still fold.
    for (const auto& c : cases)
        EXPECT_EQ(compileSteps::sortOutCompiledPath(c.root, c.file, std::nullopt, c.extension), c.expected) << c.file;
    // bareOutput drops .bare from the file's name but not from a project folder whose name holds
    // .bare.
    EXPECT_EQ(compileSteps::bareOutput("/u/x.bare.v2/", "/u/x.bare.v2/js/u.bare.js"), "/u/x.bare.v2/js/u.js");
}

// Sources that compile to one output, in the order that decides which one it holds; the issue
// of another names both, relative to the project.
TEST(CompiledPath, SourcesOfOneOutputComeInTheDecidingOrder) {
    const std::string r = "/p/";
    // Maps each candidate to its output, so sourcesOfOutput can keep those that land on the same
    // one.
    const auto css = [&](const std::string& file) { return compileSteps::sortOutCompiledPath(r, file, std::nullopt, "css"); };
    struct Case {
        std::vector<std::string> candidates;
        std::vector<std::string> expected;  // for the output "/p/c/k.css"
    } cases[] = {
        {{"/p/c/k.SCSS", "/p/c/k.scss"}, {"/p/c/k.scss", "/p/c/k.SCSS"}},                    // lower case first
        {{"/p/c/k.styl", "/p/c/k.less", "/p/c/k.Sass"}, {"/p/c/k.Sass", "/p/c/k.less", "/p/c/k.styl"}},  // by tool
        {{"/p/c/k.scss", "/p/c/k.css.scss", "/p/c/k.sass"}, {"/p/c/k.css.scss", "/p/c/k.sass", "/p/c/k.scss"}},
        {{"/p/c/k.scss", "/p/c/other.scss", "/p/c/k2.less"}, {"/p/c/k.scss"}},                 // nothing shared
    };
    // Each case gives the exact order sourcesOfOutput must return for /p/c/k.css. Candidates with
    // another output, such as other.scss and k2.less, drop out.
    for (const auto& c : cases) EXPECT_EQ(compileSteps::sourcesOfOutput("/p/c/k.css", c.candidates, css), c.expected);
    // The issue names the kept source first and the other second, both relative to /p without a
    // leading slash.
    EXPECT_EQ(compileSteps::sharedOutputIssue("/p", "/p/c/k.scss", "/p/c/k.SCSS", "/p/c/k.css"),
              R"("c/k.scss" and "c/k.SCSS" both compile to "c/k.css": it holds the result of "c/k.scss")");
}

TEST(CompiledPath, OutputFoldersMustStayInsideTheProject) {
    struct Case {
        std::string folder;
        std::optional<std::string> expected;
    } cases[] = {
        {"build/css", "/p/build/css"}, {"", "/p"},         {"a/../b", "/p/b"}, {"../out", std::nullopt},
        {"a/../../out", std::nullopt}, {"/etc", "/p/etc"}, {"..", std::nullopt}, {"./x/", "/p/x"},
    };
    // Folders resolve against the root after their . and .. steps are applied, and any that climbs
    // above the root gives nullopt. A leading slash still lands inside the project, so "/etc"
    // becomes /p/etc.
    for (const auto& c : cases) EXPECT_EQ(compileSteps::outputFolderInRoot("/p/", c.folder), c.expected) << c.folder;
    EXPECT_EQ(compileSteps::outputOutsideProject("../out"), "The output folder \"../out\" lies outside the project");
}

TEST(CompiledPath, TheErrorStylesheetIsEightLinesWithTheEscapedError) {
    // Every line after the first starts with 28 spaces. The error's quotes are backslash-escaped,
    // and its newline becomes the CSS escape \A.
    const std::string pad(28, ' ');
    EXPECT_EQ(compileSteps::errorStylesheet("Sass", "Error: it's \"bad\"\nhere"),
              "body:before { \n" + pad + "white-space: pre; \n" + pad + "font-family: monospace; \n" + pad +
                  "content: 'Sass Error: it\\'s \\\"bad\\\" \\A here'; } \n" + pad + "\n" + pad + "body * { \n" + pad +
                  "display: none; \n" + pad + "} ");
}

// Calls the compile steps directly on a PassState built over the WatcherFixture project, with
// styles and scripts as the preprocessor locations.
class CompileSteps : public WatcherFixture {
protected:
    void SetUp() override {
        WatcherFixture::SetUp();
        fs::create_directories(root + "styles");
        fs::create_directories(root + "scripts");
        config.update([&](ConfigValues& v) { v.preprocessorLocations = std::vector<std::string>{"styles", "scripts"}; });
        item.config = &config;
        item.directory = rootNoSlash();
    }
    // Each call replaces the previous state, so a reference from an earlier call must not be used
    // afterwards. startupPass is read at the moment the state is built.
    PassState& pass() {
        state = std::make_unique<PassState>(*watcher, tables, item);
        state->root = root;
        state->startup = startupPass;
        return *state;
    }
    // The refreshes the pass asked for, as they reach the sender.
    std::vector<std::string> asked() {
        // Sends the refreshes the current state queued to the sender, then reads them back as the
        // sender received them.
        state->refreshes.sendTo(*sender);
        return seenRefreshes();
    }
    std::vector<std::string> activity() {
        // host.recorded is the lock that guards activityLines.
        std::lock_guard lock(host.recorded);
        return host.activityLines;
    }
    std::vector<std::string> tools() {
        std::vector<std::string> out;
        for (const auto& call : engines.calls()) out.push_back(call.tool);
        return out;
    }
    // With lineNumbers on, the compiled output starts with a banner naming the tool, the folder
    // and the file.
    CompileResult sass(const std::string& source, const std::string& out, bool lineNumbers = false) {
        auto& p = pass();
        return compileSteps::compileSASS(p, source, out, {}, lineNumbers, root, *p.config());
    }

    WatchTables tables;
    WorkItem item;
    std::unique_ptr<PassState> state;
    bool startupPass = false;
};

TEST_F(CompileSteps, ASassSuccessInALocationWritesPrefixesMinifiesAndRefreshesTheMinifiedCopy) {
    config.update([](ConfigValues& v) { v.sass = {{"useLibSass", true}}; });
    const std::string source = write("styles/main.scss", "h1 { color: red; }\n// TODO: tidy\n");
    auto result = sass(source, root + "styles/main.css");

    EXPECT_TRUE(result.succeeded());
    ASSERT_EQ(result.todos.size(), 1u);
    EXPECT_EQ(result.todos[0].file, source);
    // These are the doubles' stock outputs: h1{color:red} for the compiled sheet and min{} for the
    // minified copy.
    EXPECT_EQ(readFile(root + "styles/main.css"), "h1{color:red}");
    EXPECT_EQ(readFile(root + "styles/main.min.css"), "min{}");
    // With no autoprefixer settings, the prefix tool never runs. base64 runs on the written sheet
    // between the compile and the minify.
    EXPECT_EQ(tools(), (std::vector<std::string>{"libsass", "base64", "cleancss"}));  // no prefix settings
    EXPECT_EQ(engines.callsOf("base64")[0].args, (std::vector<std::string>{root + "styles/main.css", root}));
    EXPECT_EQ(activity(), (std::vector<std::string>{"Processed: main.scss to main.css",
                                                    "Compressed: main.css to main.min.css"}));
    // Inside a location, the refresh names the minified copy rather than the stylesheet.
    EXPECT_EQ(asked(), std::vector<std::string>{"styles/main.min.css"});
}

// In the start-up pass a minified copy not older than its stylesheet is kept; after the start a
// compile makes it again whatever its date.
TEST_F(CompileSteps, AnUpToDateMinifiedCopyOrAnOutputOutsideTheLocationsRefreshesTheOutput) {
    config.update([](ConfigValues& v) { v.sass = {{"useLibSass", true}}; });
    const std::string source = write("styles/main.scss", "h1{}");
    write("styles/main.min.css", "old");
    // A minified copy dated an hour ahead is not older than the stylesheet that is about to be
    // written.
    fs::last_write_time(root + "styles/main.min.css", fs::file_time_type::clock::now() + std::chrono::hours(1));
    startupPass = true;
    sass(source, root + "styles/main.css");
    EXPECT_EQ(readFile(root + "styles/main.min.css"), "old");
    // When the copy is kept in the start-up pass, the stylesheet itself is what gets refreshed.
    EXPECT_EQ(asked(), std::vector<std::string>{"styles/main.css"});
    startupPass = false;
    sass(source, root + "styles/main.css");
    EXPECT_EQ(readFile(root + "styles/main.min.css"), "min{}");
    EXPECT_EQ(asked(), std::vector<std::string>{"styles/main.min.css"});

    engines.clear();
    const std::string outside = write("legacy/theme.scss", "h1{}");
    // legacy/ lies outside the locations, so only the compile runs, no minified copy is made, and
    // the plain output is refreshed.
    sass(outside, root + "legacy/theme.css");
    EXPECT_EQ(tools(), std::vector<std::string>{"libsass"});
    EXPECT_FALSE(fs::exists(root + "legacy/theme.min.css"));
    EXPECT_EQ(asked(), std::vector<std::string>{"legacy/theme.css"});
}

// The output's folder is made by the write rule's walk: a folder on the way swapped for a link out
// of the project just as it is made makes nothing outside, and the output is refused.
TEST_F(CompileSteps, AnOutputFolderSwappedForALinkOutWhileItIsMadeMakesNothingOutside) {
    config.update([](ConfigValues& v) { v.sass = {{"useLibSass", true}}; });
    const std::string source = write("styles/main.scss", "h1{}");
    fs::create_directories(root + "built");
    TempFolder outside;
    // At the moment the rule let the folder "built/deep" pass, before the walk makes it.
    LinkSwapWhenChecked swap(root + "built", outside.path(), "deep");
    sass(source, root + "built/deep/main.css");
    swap.end();
    EXPECT_TRUE(swap.swapped());  // the swap took place
    // Nothing reached the folder outside. The refusal appears as an issue on the pass state.
    EXPECT_TRUE(fs::is_empty(outside.path()));
    ASSERT_EQ(state->compileErrors.size(), 1u);
    EXPECT_NE(state->compileErrors[0].exception.find("outside the project: it was not written"), std::string::npos)
        << state->compileErrors[0].exception;
}

TEST_F(CompileSteps, TheDebugBannerNamesTheToolTheFolderAndTheFile) {
    config.update([](ConfigValues& v) { v.sass = {{"useLibSass", true}}; });
    const std::string deep = write("styles/site/home.scss", "h1{}");
    // The banner lists the tool, the source's folder relative to the root, and its file name. For
    // a file at the root the folder is empty, which leaves two commas in a row.
    sass(deep, root + "styles/site/home.css", true);
    EXPECT_EQ(readFile(root + "styles/site/home.css"), "/* [sass, styles/site, home.scss] */\nh1{color:red}");
    const std::string top = write("top.scss", "h1{}");
    sass(top, root + "top.css", true);
    EXPECT_EQ(readFile(root + "top.css"), "/* [sass, , top.scss] */\nh1{color:red}");
}

TEST_F(CompileSteps, AFailureWritesTheErrorSheetWithTheOldDateAndNothingElse) {
    config.update([](ConfigValues& v) { v.sass = {{"useLibSass", true}}; });
    engines.replies["libsass"] = [](auto&) { return RecordingCompileEngines::failing("Error: Undefined variable"); };
    const std::string source = write("styles/main.scss", "h1 { color: $nope; }");
    const std::string out = write("styles/main.css", "old");
    write("styles/main.min.css", "old min");
    // The old output is aged 100 seconds, so a date kept through the failure can be told apart
    // from a fresh write.
    age(out, 100);
    const auto before = mtime(out);

    auto result = sass(source, out);
    EXPECT_EQ(result.exception, "Error: Undefined variable");
    // The failed compile overwrites the output with the error stylesheet and returns that text as
    // its output, yet the date checked below stays the earlier one.
    EXPECT_EQ(readFile(out), compileSteps::errorStylesheet("Sass", "Error: Undefined variable"));
    EXPECT_EQ(result.output, readFile(out));
    EXPECT_EQ(mtime(out), before);
    EXPECT_EQ(readFile(root + "styles/main.min.css"), "old min");  // clean-css gave output: the copy stays
    EXPECT_TRUE(activity().empty());
    EXPECT_TRUE(asked().empty());
    EXPECT_FALSE(fileTimes::fileIsNewerIn(tables, out, false, false));  // its date is in the cache

    // On the next failure clean-css gives empty output, and the old minified copy is then removed.
    engines.replies["cleancss"] = [](auto&) { return RecordingCompileEngines::giving(""); };
    sass(source, out);
    EXPECT_FALSE(fs::exists(root + "styles/main.min.css"));
}

TEST_F(CompileSteps, AFirstErrorSheetIsDatedBeforeItsSource) {
    config.update([](ConfigValues& v) { v.sass = {{"useLibSass", true}}; });
    engines.replies["libsass"] = [](auto&) { return RecordingCompileEngines::failing("Error: x"); };
    const std::string source = write("styles/new.scss", "h1 { color: ; }");
    sass(source, root + "styles/out/new.css");  // its folder is made
    ASSERT_TRUE(fs::exists(root + "styles/out/new.css"));
    // With no earlier date to keep, the new error sheet is dated before its source, which leaves
    // the source newer than its output.
    EXPECT_LT(mtime(root + "styles/out/new.css"), mtime(source));
}

TEST_F(CompileSteps, TheSassSettingsAndRubySettingsChooseTheEngine) {
    struct Case {
        ordered_json sass;
        bool customRuby;
        std::string rubyPath, gemPath;
        std::string tool, ruby, gems;
    } cases[] = {
        {{{"useLibSass", true}}, false, "", "", "libsass", "", ""},
        {{{"USELIBSASS", 1}}, false, "", "", "libsass", "", ""},
        {{{"useLibSass", false}}, false, "", "", "rubysass", "/usr/bin/ruby", "vantrelgems"},
        {{{"useLibSass", "true"}}, false, "", "", "rubysass", "/usr/bin/ruby", "vantrelgems"},
        {ordered_json::object(), true, "/r/bin/ruby", "/gems", "rubysass", "/r/bin/ruby", "/gems"},
        {ordered_json::object(), true, "/r/bin/ruby", "", "rubysass", "/usr/bin/ruby", "vantrelgems"},
        {ordered_json::object(), false, "/r/bin/ruby", "/gems", "rubysass", "/usr/bin/ruby", "vantrelgems"},
    };
    const std::string source = write("styles/main.scss", "h1{}");
    const std::string systemRuby = ToolResources::systemRuby().string();
    // From the cases: libsass runs only when useLibSass, with its key in any letter case, is true
    // or 1, and a string "true" does not count. Otherwise rubysass runs. A custom Ruby and gem
    // path are used only when customRuby is on and the gem path is given; in every other case the
    // system Ruby and vantrelgems are used.
    for (const auto& c : cases) {
        config.update([&](ConfigValues& v) {
            v.sass = c.sass;
            v.customRuby = c.customRuby;
            v.customRubyPath = c.rubyPath;
            v.customGemPath = c.gemPath;
        });
        engines.clear();
        sass(source, root + "styles/main.css");
        auto calls = engines.calls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls[0].tool, c.tool) << c.sass.dump();
        if (c.tool != "rubysass") continue;
        EXPECT_EQ(calls[0].args[2], c.ruby == "/usr/bin/ruby" ? systemRuby : c.ruby);
        EXPECT_EQ(calls[0].args[3], c.gems);
        // args[5] is YES only when a custom Ruby with a non-empty gem path is in use.
        EXPECT_EQ(calls[0].args[5], c.gemPath.empty() || !c.customRuby ? "NO" : "YES");
        EXPECT_EQ(calls[0].args[7], "NO");  // no debug information
    }
}

TEST_F(CompileSteps, LessAndStylusGiveTheirOwnWordsAndLessItsSettings) {
    config.update([](ConfigValues& v) {
        v.lessLineNumbers = true;
        v.lessSourceMap = true;
    });
    engines.replies["less"] = [](auto&) { return RecordingCompileEngines::failing("NameError: x"); };
    const std::string less = write("styles/site.less", "x");
    auto& p = pass();
    // The Less call carries the source, the line-number and source-map settings as YES, the output
    // and the root. The output's new folder styles/new is made for the error sheet.
    auto result = compileSteps::compileLESS(p, less, root + "styles/new/site.css", false, root, *p.config());
    EXPECT_EQ(engines.callsOf("less")[0].args,
              (std::vector<std::string>{less, "YES", root + "styles/new/site.css", "YES", root}));
    // The error sheet puts the tool's name, Less, before the error text.
    EXPECT_NE(readFile(root + "styles/new/site.css").find("content: 'Less NameError: x'"), std::string::npos);

    const std::string styl = write("styles/print.styl", "body\n  color black\n");
    compileSteps::compileStylus(p, styl, root + "styles/print.css", true, root, *p.config());
    // Stylus with line numbers on writes a banner that names stylus.
    EXPECT_EQ(readFile(root + "styles/print.css"), "/* [stylus, styles, print.styl] */\nbody{}");
}

TEST_F(CompileSteps, CoffeeBareOutputsMinifiedCopiesAndFailures) {
    const std::string bare = write("scripts/util.BARE.coffee", "x = 1");
    const auto settings = config.snapshot();
    compileSteps::compileCoffee(pass(), bare, root + "scripts/util.BARE.js", *settings);
    // args[1] YES marks a bare compile. The upper-case .BARE. sets the flag but stays in the
    // output name.
    EXPECT_EQ(engines.callsOf("coffee")[0].args[1], "YES");
    // ".bare." is cut from the output only in its exact letter case.
    EXPECT_TRUE(fs::exists(root + "scripts/util.BARE.js"));

    const std::string app = write("scripts/app.bare.coffee", "x = 1");
    compileSteps::compileCoffee(pass(), app, root + "scripts/app.bare.js", *settings);
    EXPECT_EQ(readFile(root + "scripts/app.js"), "var x;");
    EXPECT_EQ(readFile(root + "scripts/app.min.js"), "min;");
    EXPECT_EQ(asked(), std::vector<std::string>{""});  // the whole page

    // An up-to-date minified copy at the start: written, no refresh; after the start the copy
    // is made again whatever its date.
    fs::last_write_time(root + "scripts/app.min.js", fs::file_time_type::clock::now() + std::chrono::hours(1));
    startupPass = true;
    compileSteps::compileCoffee(pass(), app, root + "scripts/app.bare.js", *settings);
    EXPECT_TRUE(asked().empty());
    startupPass = false;
    compileSteps::compileCoffee(pass(), app, root + "scripts/app.bare.js", *settings);
    EXPECT_EQ(asked(), std::vector<std::string>{""});

    engines.replies["coffee"] = [](auto&) { return RecordingCompileEngines::failing("SyntaxError"); };
    const auto before = readFile(root + "scripts/app.js");
    // Unlike a failed stylesheet, a failed CoffeeScript compile leaves the earlier app.js as it
    // was and asks for no refresh.
    auto result = compileSteps::compileCoffee(pass(), app, root + "scripts/app.bare.js", *settings);
    EXPECT_EQ(result.exception, "SyntaxError");
    EXPECT_EQ(readFile(root + "scripts/app.js"), before);
    EXPECT_TRUE(asked().empty());
}

TEST_F(CompileSteps, AutoprefixRunsOnlyOnActiveSettingsWithBrowsers) {
    const std::string sheet = write("styles/main.css", ".row{display:flex}");
    struct Case {
        ordered_json settings;
        std::string browsers;  // "" when nothing runs
    } cases[] = {
        {{{"active", true}, {"browsers", {"last 2 versions", "ie 8"}}}, "last 2 versions,ie 8"},
        {{{"ACTIVE", true}, {"Browsers", {"ie 8"}}}, "ie 8"},
        {{{"active", false}, {"browsers", {"ie 8"}}}, ""},
        {{{"browsers", {"ie 8"}}}, ""},
        {{{"active", true}, {"browsers", {""}}}, ""},  // "," alone: under two characters
        {{{"active", true}, {"browsers", {"x"}}}, "x"},
        {{{"active", true}, {"browsers", ordered_json::array()}}, ""},
        {{{"active", true}, {"browsers", "ie 8"}}, ""},         // not a list
        {{{"active", true}, {"browsers", {"ie 8", 3}}}, ""},    // not all texts
        {{{"active", "yes"}, {"browsers", {"ie 8"}}}, ""},
        {nullptr, ""},
    };
    // From the cases: prefixing runs only when active is the boolean true and browsers is a list
    // made wholly of texts, with keys matched in any letter case. An empty list, or a list whose
    // only text is empty, runs nothing. The texts are joined with commas for the tool.
    for (const auto& c : cases) {
        config.update([&](ConfigValues& v) { v.autoPrefixer = c.settings; });
        engines.clear();
        auto result = compileSteps::autoPrefix(pass(), sheet);
        auto calls = engines.callsOf("prefix");
        if (c.browsers.empty()) {
            EXPECT_TRUE(calls.empty()) << c.settings.dump();
            // When nothing runs, the result names no file.
            EXPECT_TRUE(result.filePath.empty());
        } else {
            ASSERT_EQ(calls.size(), 1u) << c.settings.dump();
            // The fourth argument is the sourceMap setting, which is "false" when it is absent.
            EXPECT_EQ(calls[0].args, (std::vector<std::string>{c.browsers, sheet, root, "false"}));
            EXPECT_EQ(result.filePath, sheet);
        }
    }
}

TEST_F(CompileSteps, AutoprefixWritesOnlyAChangeAndCachesTheDateEitherWay) {
    config.update([](ConfigValues& v) {
        v.autoPrefixer = {{"active", true}, {"browsers", {"ie 8"}}, {"sourceMap", true}};
    });
    const std::string sheet = write("styles/main.css", ".row{display:flex}");
    age(sheet, 50);
    const auto before = mtime(sheet);
    // The tool returns the sheet unchanged, so nothing is written: the date stays and no activity
    // line is logged.
    engines.replies["prefix"] = [](auto&) { return RecordingCompileEngines::giving(".row{display:flex}"); };
    compileSteps::autoPrefix(pass(), sheet);
    EXPECT_EQ(mtime(sheet), before);
    EXPECT_EQ(engines.callsOf("prefix")[0].args[3], "true");
    EXPECT_TRUE(activity().empty());
    // The sheet's date is recorded in the tables whether or not it was rewritten, so the check
    // does not report the sheet as newer afterwards.
    EXPECT_FALSE(fileTimes::fileIsNewerIn(tables, sheet, false, false));

    engines.replies["prefix"] = [](auto&) { return RecordingCompileEngines::giving(".row{display:-ms-flexbox}"); };
    compileSteps::autoPrefix(pass(), sheet);
    EXPECT_EQ(readFile(sheet), ".row{display:-ms-flexbox}");
    EXPECT_EQ(activity(), std::vector<std::string>{"Auto prefixed: main.css"});
    EXPECT_FALSE(fileTimes::fileIsNewerIn(tables, sheet, false, false));

    engines.replies["prefix"] = [](auto&) { return RecordingCompileEngines::failing("Unknown browser query"); };
    // A failing prefix leaves the sheet as it was and returns the tool's message.
    auto failed = compileSteps::autoPrefix(pass(), sheet);
    EXPECT_EQ(failed.exception, "Unknown browser query");
    EXPECT_EQ(readFile(sheet), ".row{display:-ms-flexbox}");
}

TEST_F(CompileSteps, CompassSetUpPointsTheSettingsAtTheProjectFolder) {
    // This Ruby expression points project_path at the folder above .compass, which is the project
    // root.
    const std::string expression = R"(File.expand_path("..",File.dirname(__FILE__)))";
    const std::string settings = root + ".compass/config.rb";
    struct Case {
        std::string text, expected;
    } cases[] = {
        {"project_path = \"/old/site\"\nsass_dir = \"styles\"\n", "project_path = " + expression + "\nsass_dir = \"styles\"\n"},
        {"sass_dir = \"styles\"\n", "project_path=" + expression + "\nsass_dir = \"styles\"\n"},
        {"project_path = " + expression + "\n", "project_path = " + expression + "\n"},
    };
    // An existing project_path line is replaced while keeping its " = " spacing, and a missing one
    // is added first with no spaces. A line already holding the expression is left as it is. In
    // every case the file is listed as processed and its date recorded.
    for (const auto& c : cases) {
        write(".compass/config.rb", c.text);
        std::vector<std::string> processed;
        auto& p = pass();
        compileSteps::setupCompass(p, *p.config(), processed, true);
        EXPECT_EQ(readFile(settings), c.expected);
        EXPECT_EQ(processed, std::vector<std::string>{settings});
        EXPECT_FALSE(fileTimes::fileIsNewerIn(tables, settings, false, false));
    }

    std::vector<std::string> processed;
    write(".compass/config.rb", "project_path = \"/old\"\n");
    auto& off = pass();
    // With the last argument false, the settings are neither rewritten nor listed, and nothing is
    // created.
    compileSteps::setupCompass(off, *off.config(), processed, false);
    EXPECT_EQ(readFile(settings), "project_path = \"/old\"\n");
    EXPECT_TRUE(processed.empty());
    EXPECT_TRUE(host.compassCreates.empty());
}

TEST_F(CompileSteps, CompassSetUpWithoutASettingsFileAsksTheApplicationAndTellsTheUser) {
    // The application's answer about creating the settings decides the notice. "true" gives one
    // notice carrying false, "false" one carrying true, and an empty answer gives none. The
    // settings path is listed each time, and creation is asked for on all three rounds.
    for (auto [answer, notice] : {std::pair{"true", 0}, {"false", 1}, {"", -1}}) {
        host.compassAnswer = answer;
        host.compassNotices.clear();
        std::vector<std::string> processed;
        auto& p = pass();
        compileSteps::setupCompass(p, *p.config(), processed, true);
        EXPECT_EQ(processed, std::vector<std::string>{root + ".compass/config.rb"});
        if (notice < 0)
            EXPECT_TRUE(host.compassNotices.empty());
        else
            EXPECT_EQ(host.compassNotices, std::vector<bool>{notice == 1}) << answer;
    }
    EXPECT_EQ(host.compassCreates.size(), 3u);
}

TEST_F(CompileSteps, TheCompassStepFillsTheCompassTableReadingTheExpressionAsTheProject) {
    write(".compass/config.rb", "project_path=File.expand_path(\"..\",File.dirname(__FILE__))\n"
                                "sass_dir = \"styles\"\ncss_dir = \"public/css\"\n");
    const std::string source = write("styles/main.scss", "// TODO: one\n// TODO: two\n");
    config.update([](ConfigValues& v) {
        v.customRuby = true;
        v.customRubyPath = "/r/bin/ruby";
    });
    auto& p = pass();
    auto result = compileSteps::compileCompass(p, root, source, *p.config());
    // The table maps the output under css_dir to its source. project_path's expression is read as
    // the project root, so public/css is taken relative to it.
    EXPECT_EQ(tables.lastCompassFiles, (std::map<std::string, std::string>{{root + "public/css/main.css", source}}));
    // With customRuby on, the custom Ruby path is passed along with an empty gem path.
    EXPECT_EQ(engines.callsOf("compass")[0].args, (std::vector<std::string>{root, "/r/bin/ruby", "", "YES", ""}));
    EXPECT_EQ(result.todos.size(), 2u);
    EXPECT_EQ(activity(), std::vector<std::string>{"Processed: main.scss to main.css"});
}

TEST_F(CompileSteps, EachCompassSourceOfAPassFindsItsOutputAndAMissingSettingsFileNamesNone) {
    write(".compass/config.rb", "project_path=File.expand_path(\"..\",File.dirname(__FILE__))\n"
                                "sass_dir = \"styles\"\ncss_dir = \"public/css\"\n");
    const std::string main = write("styles/main.scss", "h1{}");
    const std::string deep = write("styles/sub/deep.scss", "h1{}");
    const std::string outside = write("legacy/old.scss", "h1{}");
    auto& p = pass();
    for (const auto& source : {main, deep, outside}) compileSteps::compileCompass(p, root, source, *p.config());
    // A source in a subfolder of sass_dir still maps straight into css_dir, as deep.css with no
    // sub/. A source outside sass_dir gets no entry, even though Compass ran for it.
    EXPECT_EQ(tables.lastCompassFiles, (std::map<std::string, std::string>{{root + "public/css/main.css", main},
                                                                           {root + "public/css/deep.css", deep}}));

    tables.lastCompassFiles.clear();
    // Without the settings file the compile succeeds but records no output. This call is the
    // fourth Compass call in the test.
    fs::remove(root + ".compass/config.rb");
    auto& next = pass();
    auto result = compileSteps::compileCompass(next, root, main, *next.config());
    EXPECT_TRUE(result.succeeded());
    EXPECT_TRUE(tables.lastCompassFiles.empty());
    EXPECT_EQ(engines.callsOf("compass").size(), 4u);
}

TEST_F(CompileSteps, WalkersLeaveOutHiddenItems) {
    write("a.php", "");
    write("b.CSS", "");
    write(".htaccess", "");
    write(".git/x.php", "");
    write("sub/c.txt", "");
    write("sub/.hidden/d.txt", "");
    // Files and folders whose names begin with a dot are left out together with everything below
    // them. The css filter also drops b.CSS, so the extension is matched in any letter case.
    auto files = compileSteps::getAllFilesExcludingExtensions(rootNoSlash(), {"css"});
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{root + "a.php", root + "sub/c.txt"}));
    auto folders = compileSteps::getAllSubdirectories(rootNoSlash());
    std::sort(folders.begin(), folders.end());
    // sub/.hidden is left out, leaving the fixture's scripts and styles beside sub.
    EXPECT_EQ(folders, (std::vector<std::string>{root + "scripts", root + "styles", root + "sub"}));
}

TEST_F(CompileSteps, LessToDosListTheImportsOfItsFolderFirst) {
    write("styles/_mixins.less", "// TODO: mixins\n");
    const std::string site = write("styles/site.less", "@import \"_mixins.less\";\n@import \"missing.less\";\n// TODO: site\n");
    // The imported _mixins.less in the source's folder is read first. missing.less does not exist
    // and adds nothing, and the source's own to-do comes after.
    auto todos = compileSteps::todoLESS(site);
    ASSERT_EQ(todos.size(), 2u);
    EXPECT_EQ(todos[0].file, root + "styles/_mixins.less");
    EXPECT_EQ(todos[1].file, site);
}

}  // namespace
}  // namespace vantrel::test
