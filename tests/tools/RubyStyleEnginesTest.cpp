// The Ruby style engines on the fake Ruby: the argument vectors, the choice of Ruby and how
// the runners' answers become results.
#include <gtest/gtest.h>

#include <memory>

#include "EngineTestSupport.h"
#include "core/Json.h"
#include "platform/ToolResources.h"
#include "tools/CompassBinEngine.h"
#include "tools/GemEngine.h"
#include "tools/GlobbingEngine.h"
#include "tools/SassBinEngine.h"
#include "tools/SassCompilerBinEngine.h"
#include "tools/ToolRun.h"

using namespace vantrel;
using namespace vantrel::testing;

namespace {

using Args = std::vector<std::string>;

// Joins the parts in the given order into one argument vector.
Args concat(std::initializer_list<Args> parts) {
    Args all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The fake Ruby as the system Ruby, and as a user's Ruby at <work>/opt/r/bin/ruby.
class RubyStyleEngines : public ::testing::Test {
protected:
    // The fake Ruby is linked as <work>/opt/r/bin/ruby, so tests can name <work>/opt/r as a user's
    // Ruby folder. XDG_DATA_HOME points into the work folder, and later tests find the support
    // folder at <work>/data/Vantrel/Vantrel. The two answer variables are cleared, so each test
    // begins with no canned output.
    void SetUp() override {
        work = makeWorkFolder();
        log = work / "log";
        userRuby = work / "opt" / "r";
        fs::create_directories(userRuby / "bin");
        fs::create_symlink(fakeRuby(), userRuby / "bin" / "ruby");
        gems = ToolResources::folder("gems");
        env.reset(new ScopedEnvironment{{"VANTREL_SYSTEM_RUBY", fakeRuby()},
                                        {"FAKE_RUBY_LOG", log.string()},
                                        {"FAKE_RUBY_STDOUT", std::nullopt},
                                        {"FAKE_RUBY_STDERR", std::nullopt},
                                        {"XDG_DATA_HOME", (work / "data").string()}});
    }
    // The environment is restored before the work folder, which it pointed into, is removed.
    void TearDown() override {
        env.reset();
        fs::remove_all(work);
    }
    // The argument vector recorded by the fake Ruby for the last run.
    Args args() const { return recordedArguments(log); }
    std::string gem(const char* folder) const { return (gems / folder).string(); }
    // The "-I" pairs of the bundled gem folders that exist (those that do not are left out).
    Args loadPath(std::initializer_list<const char*> folders) const { return rubyLoadPath(gems, folders); }
    // The load path the bundled Ruby gets, in this order: globbing, chunky_png, fssm, then sass.
    Args bundledLoadPath() const {
        return loadPath({"sass-globbing-1.1.0/lib", "chunky_png-1.2.6/lib", "fssm-0.2.9/lib", "sass/lib"});
    }
    // Sets or clears both answers each time, so a case never inherits the previous case's output.
    void answer(const std::optional<std::string>& out, const std::optional<std::string>& err) {
        if (out) ::setenv("FAKE_RUBY_STDOUT", out->c_str(), 1);
        else ::unsetenv("FAKE_RUBY_STDOUT");
        if (err) ::setenv("FAKE_RUBY_STDERR", err->c_str(), 1);
        else ::unsetenv("FAKE_RUBY_STDERR");
    }

    fs::path work, log, userRuby, gems;
    std::unique_ptr<ScopedEnvironment> env;
};

// A call with fixed project paths and the given options; the engine is expected to read the option
// words from sassOptions.
SassBinEngine::Call sassCall(const ordered_json& options = ordered_json::object()) {
    SassBinEngine::Call call;
    call.source = "/p/sass/site.scss";
    call.format = "scss";
    call.outputCssPath = "/p/css/site.css";
    call.root = "/p/";
    call.sassOptions = options;
    return call;
}

}  // namespace

TEST_F(RubyStyleEngines, SassRunsTheRunnerWithTheBundledGems) {
    // Per the expected words: "lineNumbers":1 counts as true, "cache":2 counts as false, and an
    // unset cache leaves the cache folder word empty.
    auto call = sassCall(json::parse(R"({"lineNumbers":1,"sourceMap":true,"cache":2,"outputStyle":"compressed"})").value.value());
    SassBinEngine engine;
    EXPECT_TRUE(engine.compile(call).succeeded());
    EXPECT_EQ(engine.library, fakeRuby());
    // The map's bytes go to a file of ours, named as the map, outside the project.
    Args given = args();
    ASSERT_FALSE(given.empty());
    // The last argument is the file for the map's bytes; its name varies, so it is checked apart
    // and removed before the vector is compared.
    const std::string mapFile = given.back();
    given.pop_back();
    EXPECT_TRUE(mapFile.starts_with(ToolResources::temporaryFolder().value().string() + "/map-") &&
                mapFile.ends_with("/site.css.map"))
        << mapFile;
    // For the system Ruby, the gem path after the runner and the gem home at the end are both
    // "vantrelgems".
    EXPECT_EQ(given, concat({bundledLoadPath(),
                             {gem("sass_runner.rb"), "vantrelgems", "/p/sass/site.scss", "scss", "true", "false", "true",
                              "false", "false", "compressed", "", "/p/css/site.css", "vantrelgems"}}));
}

TEST_F(RubyStyleEngines, SassChoosesTheRuby) {
    const std::string user = userRuby.string();
    const std::string userLaunch = (userRuby / "bin" / "ruby").string();
    const std::string runner = gem("sass_runner.rb");
    struct Case {
        const char* what;
        std::function<void(SassBinEngine::Call&)> change;
        std::string library;
        // A user's Ruby gets only "-E utf-8" here and no bundled load path; the older system
        // variant gets "-E utf-8" ahead of the bundled load path.
        Args head;  // the vector up to the runner
        std::string gemPath, gemHome;
    } cases[] = {
        {"system", [](auto&) {}, fakeRuby(), bundledLoadPath(), "vantrelgems", "vantrelgems"},
        {"older system variant", [](auto& c) { c.mavericks = true; }, fakeRuby(),
         concat({{"-E", "utf-8"}, bundledLoadPath()}), "vantrelgems", "vantrelgems"},
        {"the user's paths",
         [&](auto& c) {
             c.customRuby = c.specifiedRubyPaths = true;
             c.rubyPath = user;
             c.gemPath = "/g";
             // When specifiedRubyPaths is set, rubyPath and gemPath are used and the auto Ruby
             // string is ignored; gemPath serves as both gem path and gem home.
             c.autoRuby = user + "|/ignored|/ignored";
         },
         userLaunch, {"-E", "utf-8"}, "/g", "/g"},
        {"the auto Ruby",
         [&](auto& c) {
             c.customRuby = true;
             // The auto Ruby string splits at "|" into the Ruby folder, the gem home and the gem
             // path, so "/g" follows the runner and "/h" ends the vector.
             c.autoRuby = user + "|/h|/g";
         },
         userLaunch, {"-E", "utf-8"}, "/g", "/h"},
        {"an auto Ruby of two parts is ignored",
         [&](auto& c) {
             c.customRuby = true;
             c.autoRuby = user + "|/h";
         },
         fakeRuby(), bundledLoadPath(), "vantrelgems", "vantrelgems"},
        {"an auto Ruby without customRuby is ignored", [&](auto& c) { c.autoRuby = user + "|/h|/g"; }, fakeRuby(),
         bundledLoadPath(), "vantrelgems", "vantrelgems"},
    };
    for (const auto& c : cases) {
        auto call = sassCall();
        c.change(call);
        SassBinEngine engine;
        auto result = engine.compile(call);
        EXPECT_TRUE(result.succeeded()) << c.what << ": " << result.exception;
        EXPECT_EQ(engine.library, c.library) << c.what;
        // With no options, all five flag words are "false", and the style and cache folder words
        // are empty.
        Args expected = concat({c.head, {runner, c.gemPath, "/p/sass/site.scss", "scss", "false", "false", "false",
                                         "false", "false", "", "", "/p/css/site.css", c.gemHome}});
        EXPECT_EQ(args(), expected) << c.what;
    }
}

TEST_F(RubyStyleEngines, SassOptionWords) {
    struct Case {
        const char* options;
        bool lineNumbers, debugInfo;
        Args words;  // line numbers, debug info, map, cache, globbing, style, cache folder
    } cases[] = {
        {R"({})", false, false, {"false", "false", "false", "false", "false", "", ""}},
        {R"({"LineNumbers":true,"debugInfo":1,"sourceMap":1,"cache":true,"globbing":true,"outputStyle":"expanded"})",
         false, false, {"true", "true", "true", "true", "true", "expanded", "/p/"}},
        {R"({"cache":"true","outputStyle":3,"globbing":2,"sourceMap":"true"})", true, true,
         {"true", "true", "false", "false", "false", "", ""}},
        {R"([1,2])", false, false, {"false", "false", "false", "false", "false", "", ""}},
    };
    for (const auto& c : cases) {
        auto call = sassCall(json::parse(c.options).value.value());
        call.lineNumbers = c.lineNumbers;
        call.debugInfo = c.debugInfo;
        SassBinEngine().compile(call);
        const Args all = args();
        // After the load path: the runner, the gem path, the source and the syntax, then the words.
        const size_t at = bundledLoadPath().size() + 4;
        // With a map, one more: the file of ours for its bytes.
        ASSERT_EQ(all.size(), at + 9 + (c.words[2] == "true" ? 1 : 0)) << c.options;
        EXPECT_EQ(Args(all.begin() + at, all.begin() + at + 7), c.words) << c.options;
    }
}

TEST_F(RubyStyleEngines, SassAnswers) {
    const std::string marker = kSassRunnerMarker;
    struct Case {
        std::optional<std::string> out, err;
        std::string output, exception, filePath;
    } cases[] = {
        {"a{b:c}\n", std::nullopt, "a{b:c}\n", "", ""},
        {marker + "Invalid CSS after \"a {\": expected \"}\", was \"\"", std::nullopt, "",
         "Invalid CSS after \"a {\": expected \"}\", was \"\"", "/p/sass/site.scss"},
        {marker + "one " + marker + "two", std::nullopt, "", "one two", "/p/sass/site.scss"},
        {"a{b:c} /* " + marker + " */", std::nullopt, "a{b:c} /* " + marker + " */", "", ""},
        {"a{b:c}", "warning\n", "", "warning\n", "/p/sass/site.scss"},
    };
    for (const auto& c : cases) {
        answer(c.out, c.err);
        auto result = SassBinEngine().compile(sassCall());
        EXPECT_EQ(result.output, c.output) << c.out.value_or("");
        EXPECT_EQ(result.exception, c.exception) << c.out.value_or("");
        EXPECT_EQ(result.filePath, c.filePath) << c.out.value_or("");
    }
}

// Ruby Sass garbles UTF-16 text: such a source is refused in the one wording and Ruby is not
// started; 8-bit text (which it reads as it should) and UTF-8 with its mark run.
TEST_F(RubyStyleEngines, SassRefusesUtf16AndRunsEightBitText) {
    // The UTF-16 strings pass an explicit length of 8 because they contain zero bytes that would
    // otherwise end them early.
    const struct {
        const char* name;
        std::string bytes;
        const char* refusal;  // nothing: Ruby runs
    } files[] = {
        {"le.scss", std::string("\xFF\xFE" "a\0{\0}\0", 8), "le.scss is UTF-16 LE text, not UTF-8"},
        {"be.scss", std::string("\xFE\xFF" "\0a\0{\0}", 8), "be.scss is UTF-16 BE text, not UTF-8"},
        {"latin1.scss", "a { content: \"caf\xE9\"; }\n", nullptr},
        {"bom.scss", "\xEF\xBB\xBF" "a{}", nullptr},
    };
    answer("a{}", std::nullopt);
    for (const auto& f : files) {
        auto call = sassCall();
        call.source = (work / f.name).string();
        writeFile(call.source, f.bytes);
        // The argv record is removed first, so its presence afterwards shows whether Ruby ran for
        // this file.
        fs::remove(log / "argv");
        auto result = SassBinEngine().compile(call);
        if (!f.refusal) {
            EXPECT_TRUE(result.succeeded()) << f.name << ": " << result.exception;
            EXPECT_TRUE(fs::exists(log / "argv")) << f.name;
            continue;
        }
        EXPECT_EQ(result.exception, std::string(f.refusal) +
                                        ": Ruby Sass reads UTF-8 only and was not run. Save the file as UTF-8.");
        EXPECT_EQ(result.filePath, call.source);
        EXPECT_FALSE(fs::exists(log / "argv")) << f.name;
    }
}

TEST_F(RubyStyleEngines, SassWithoutAGemPathRunsNothing) {
    const std::string user = userRuby.string();
    // An empty gemPath, and an auto Ruby whose third part is empty, are both refused before Ruby
    // starts.
    std::function<void(SassBinEngine::Call&)> changes[] = {
        [](auto& c) { c.gemPath = ""; },
        [&](auto& c) {
            c.customRuby = true;
            c.autoRuby = user + "|/h|";
        },
    };
    for (const auto& change : changes) {
        auto call = sassCall();
        change(call);
        auto result = SassBinEngine().compile(call);
        EXPECT_EQ(result.exception, "Custom Ruby error: no gem path was given");
        EXPECT_EQ(result.filePath, "/p/sass/site.scss");
        EXPECT_FALSE(fs::exists(log / "argv"));
    }
}

TEST_F(RubyStyleEngines, SassOnAMissingRubySaysSo) {
    auto call = sassCall();
    call.customRuby = call.specifiedRubyPaths = true;
    call.rubyPath = (work / "none").string();
    call.gemPath = "/g";
    auto result = SassBinEngine().compile(call);
    // The Ruby launched is rubyPath + "/bin/ruby"; the Sass engine puts "Custom Ruby error: "
    // before the system message.
    EXPECT_EQ(result.exception, "Custom Ruby error: " + (work / "none/bin/ruby").string() + ": No such file or directory");
    EXPECT_EQ(result.filePath, "/p/sass/site.scss");
}

TEST_F(RubyStyleEngines, OnlyTheSystemRubyLosesTheUsersRubySettings) {
    const fs::path printer = work / "env" / "bin" / "ruby";
    // The script prints RUBYOPT and GEM_HOME, or "none" for a variable that is not set, so its
    // output shows which settings reached it.
    writeProgram(printer, "#!/bin/sh\nprintf '%s|%s' \"${RUBYOPT-none}\" \"${GEM_HOME-none}\"\n");
    ScopedEnvironment settings{{"VANTREL_SYSTEM_RUBY", printer.string()}, {"RUBYOPT", "-rmine"}, {"GEM_HOME", "/mine"}};
    // The system Ruby runs with both variables removed, while a user's Ruby keeps them.
    EXPECT_EQ(SassBinEngine().compile(sassCall()).output, "none|none");
    auto call = sassCall();
    call.customRuby = call.specifiedRubyPaths = true;
    call.rubyPath = printer.string();
    call.gemPath = "/g";
    EXPECT_EQ(SassBinEngine().compile(call).output, "-rmine|/mine");
}

TEST_F(RubyStyleEngines, CompassRunsTheBundledCompassWithoutAUserRuby) {
    CompassBinEngine engine;
    EXPECT_TRUE(engine.run("/p", "", "", false, "").succeeded());
    EXPECT_EQ(engine.library, fakeRuby());
    // Compass adds its own gem folders after the bundled load path and runs "compile --boring" on
    // the project folder.
    EXPECT_EQ(args(), concat({bundledLoadPath(),
                              loadPath({"multi_json-1.3.6/lib", "compass-core-1.0.1/lib", "compass-import-once-1.0.5.1/lib",
                                        "compass-1.0.1/lib", "compass-1.0.1/frameworks/compass", "susy-2.1.3/lib"}),
                              {gem("compass-1.0.1/bin/compass"), "compile", "--boring", "/p"}}));
}

TEST_F(RubyStyleEngines, CompassChoosesTheRuby) {
    const std::string user = userRuby.string();
    const std::string userLaunch = (userRuby / "bin" / "ruby").string();
    const std::string runner = gem("compass_runner.rb");
    const std::string compass = gem("compass-1.0.1/bin/compass");
    struct Case {
        std::string rubyPath, gemPath;
        bool customRuby;
        std::string autoRuby;
        std::string library;
        Args tail;  // the vector after the load path (the whole vector for the user's Ruby)
    } cases[] = {
        {user, "/g", false, user + "|/h|/g", fakeRuby(), {compass, "compile", "--boring", "/p"}},
        {user, "/g", true, "", userLaunch, {"-E", "utf-8", runner, "/g", "/p/.compass/config.rb", ""}},
        {user, "", true, "", userLaunch, {"-E", "utf-8", runner, "", "/p/.compass/config.rb", ""}},
        {"", "/g", true, user + "|/h|/g", fakeRuby(), {compass, "compile", "--boring", "/p"}},
        {"", "", true, user + "|/h|/g", userLaunch, {"-E", "utf-8", runner, "/g", "/p/.compass/config.rb", "/h"}},
        {"", "", true, user + "|/h", fakeRuby(), {compass, "compile", "--boring", "/p"}},
    };
    for (const auto& c : cases) {
        CompassBinEngine engine;
        engine.run("/p", c.rubyPath, c.gemPath, c.customRuby, c.autoRuby);
        EXPECT_EQ(engine.library, c.library) << c.rubyPath << "," << c.gemPath << "," << c.autoRuby;
        Args all = args();
        ASSERT_GE(all.size(), c.tail.size());
        // Only the end is compared, since the system Ruby's vector begins with the load path; a
        // user's Ruby has nothing before the tail.
        EXPECT_EQ(Args(all.end() - static_cast<long>(c.tail.size()), all.end()), c.tail);
        if (c.library == userLaunch) EXPECT_EQ(all.size(), c.tail.size());
    }
}

TEST_F(RubyStyleEngines, CompassAnswers) {
    struct Case {
        std::optional<std::string> out, err;
        std::string exception, filePath;
    } cases[] = {
        {"    write css/ok.css\n    error sass/site.scss (Line 3: Undefined variable: \"$x\".)\n", std::nullopt,
         "Line 3: Undefined variable: \"$x\".", "sass/site.scss"},
        // An error line without its line end is not read.
        {"    write css/ok.css\n    error sass/site.scss (Line 3: Undefined variable: \"$x\".)", std::nullopt, "", ""},
        // The last error wins.
        {"    error sass/a.scss (Line 1: A)\n    error sass/b.scss (Line 2: B)\n", std::nullopt, "Line 2: B",
         "sass/b.scss"},
        {"    write css/ok.css\n", std::nullopt, "", ""},
        // Standard error is the whole answer, with no file.
        {"    error sass/a.scss (Line 1: A)\n", "Only compass compile is available\n",
         "Only compass compile is available\n", ""},
    };
    for (const auto& c : cases) {
        answer(c.out, c.err);
        auto result = CompassBinEngine().run("/p", "", "", false, "");
        EXPECT_EQ(result.exception, c.exception) << c.out.value_or("");
        EXPECT_EQ(result.filePath, c.filePath) << c.out.value_or("");
        EXPECT_EQ(result.output, "");
    }
}

TEST_F(RubyStyleEngines, CompassOnAMissingRubySaysSo) {
    auto result = CompassBinEngine().run("/p", (work / "none").string(), "/g", true, "");
    // Unlike the Sass engine, Compass passes the system message with no prefix and names no file.
    EXPECT_EQ(result.exception, (work / "none/bin/ruby").string() + ": No such file or directory");
    EXPECT_EQ(result.filePath, "");
}

TEST_F(RubyStyleEngines, CompassInstallLoadsEveryInstalledGem) {
    const fs::path installed = work / "data" / "Vantrel" / "Vantrel" / "gems";
    fs::create_directories(installed / "zurb-1.0" / "lib" / "deep");
    fs::create_directories(installed / "animate-0.1");
    writeFile(installed / "notes.txt", "");
    // Only the direct folders are listed, sorted; plain files and nested folders are left out, and
    // a missing folder gives an empty list.
    EXPECT_EQ(CompassBinEngine::getAllSubdirectories(installed.string()),
              (Args{(installed / "animate-0.1").string(), (installed / "zurb-1.0").string()}));
    EXPECT_TRUE(CompassBinEngine::getAllSubdirectories((work / "none").string()).empty());

    answer("installed\n", "note\n");
    // Install returns the output and standard error unchanged as two entries.
    EXPECT_EQ(CompassBinEngine().install("/p", "zurb"), (Args{"installed\n", "note\n"}));
    // Install uses a shorter bundled load path with compass last, then a "-I" for each installed
    // gem's lib folder, and a config path without the leading dot used by compile.
    EXPECT_EQ(args(), concat({loadPath({"chunky_png-1.2.6/lib", "fssm-0.2.9/lib", "sass/lib", "compass-1.0.1/lib"}),
                              {"-I", (installed / "animate-0.1/lib").string(), "-I", (installed / "zurb-1.0/lib").string(),
                               gem("compass-1.0.1/bin/compass"), "install", "zurb", "--config", "/p/compass/config.rb"}}));
}

TEST_F(RubyStyleEngines, GemInstallsIntoTheSupportFolder) {
    const fs::path support = work / "data" / "Vantrel" / "Vantrel";
    answer("done\n", "");
    EXPECT_EQ(GemEngine().run("install", "susy"), (Args{"done\n", ""}));
    EXPECT_TRUE(fs::is_directory(support));
    // Install adds "--no-document" and uninstall does not; both target the support folder, which
    // install creates.
    EXPECT_EQ(args(), (Args{gem("rubygems/bin/gem"), "install", "susy", "--no-document", "-i", support.string()}));
    GemEngine().run("uninstall", "susy");
    EXPECT_EQ(args(), (Args{gem("rubygems/bin/gem"), "uninstall", "susy", "-i", support.string()}));
}

TEST_F(RubyStyleEngines, GlobbingPassesThePatternWithoutOneLeadingSlash) {
    answer("a.scss", std::nullopt);
    const std::pair<std::string, std::string> patterns[] = {
        {"/", "/"}, {"/parts/*", "parts/*"}, {"parts/*", "parts/*"}, {"//x", "/x"}};
    for (const auto& [given, passed] : patterns) {
        GlobbingEngine().run("/p/sass", given);
        EXPECT_EQ(args(), (Args{gem("vantrel_globbing/vantrel-globbing.rb"), "--location", "/p/sass", "--regex", passed}));
    }
}

TEST_F(RubyStyleEngines, GlobbingAnswers) {
    struct Case {
        std::optional<std::string> out, err;
        std::string answer;
    } cases[] = {
        {"parts/_a.scss,parts/_b.scss\n", std::nullopt, "parts/_a.scss,parts/_b.scss"},
        {" parts/_a.scss ,\n\tparts/b c.scss \n", std::nullopt, "parts/_a.scss,parts/bc.scss"},
        {"", std::nullopt, kGlobbingError},
        {" \n", std::nullopt, kGlobbingError},
        {"parts/_a.scss", "warning\n", kGlobbingError},
    };
    for (const auto& c : cases) {
        answer(c.out, c.err);
        EXPECT_EQ(GlobbingEngine().run("/p", "parts/*"), c.answer) << c.out.value_or("");
    }
}

TEST_F(RubyStyleEngines, SassCommandVector) {
    struct Case {
        std::string format;
        bool lineNumbers;
        const char* command;
        Args options;
    } cases[] = {
        {"scss", false, "sass/bin/scss", {"-r", "sass-globbing", "--no-cache", "--quiet"}},
        {"sass", true, "sass/bin/sass", {"-r", "sass-globbing", "--no-cache", "--quiet", "--line-comments"}},
        {"css", false, "sass/bin/scss", {"-r", "sass-globbing", "--no-cache", "--quiet"}},
    };
    for (const auto& c : cases) {
        SassCompilerBinEngine().compile("/p/a b.scss", c.format, c.lineNumbers);
        EXPECT_EQ(args(), concat({bundledLoadPath(), {gem(c.command)}, c.options, {"/p/a b.scss"}})) << c.format;
    }
    answer("", "Error: boom\n");
    // Standard error becomes the exception, and the source is named as the file.
    auto failed = SassCompilerBinEngine().compile("/p/a.scss", "scss", false);
    EXPECT_EQ(failed.exception, "Error: boom\n");
    EXPECT_EQ(failed.filePath, "/p/a.scss");
}
