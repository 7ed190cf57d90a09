/*
 * Runs the Ruby scripts behind the style compilers directly under the system Ruby, with only the
 * application's gem folders on the load path, and checks exactly what they print on each stream.
 * sassRunner turns a SassArguments into the runner's positional words, and CompassTool adds the
 * longer Compass load path and works on a copy of the compass fixture project. The StyleRunners
 * fixture gives each test fresh work and data folders, points XDG_DATA_HOME at the data folder,
 * and removes both afterwards. Helpers age file times so the next write is newer, and split output
 * into lines for checks that depend on order.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"  // the runner's words leave the rest at their defaults

#include <algorithm>
#include <chrono>
#include <optional>

#include "EngineTestSupport.h"
#include "platform/ToolResources.h"
#include "tools/ToolRun.h"

using namespace vantrel;
using namespace vantrel::testing;

// The Ruby side of the style compilers, run as the engines run them: the system Ruby with the
// application's gem folders on the load path (never the project's folder).
namespace {

fs::path gems() { return ToolResources::folder("gems"); }

// Every Ruby run in this file goes through here, so each uses the system Ruby path with the
// systemRuby option set.
ToolRun ruby(const std::vector<std::string>& arguments) {
    ToolRunOptions options;
    options.systemRuby = true;
    return runTool(ToolResources::systemRuby().string(), arguments, "runner", options);
}

// The Ruby Sass runner's words, in their order.
struct SassArguments {
    std::string source;
    std::string format = "scss";
    bool lineNumbers = false, debugInfo = false, sourceMap = false, cache = false, globbing = false;
    // An empty style is passed through as an empty word. The cases show that empty and unknown
    // names both give nested output.
    std::string style;
    std::string cacheLocation;
    std::string outputCss;
};

// Load-path entries come first, then the script and its words in the runner's fixed order, with
// vantrelgems at both ends. Switches become the words true and false, so lineNumbers alone gives
// true, false, false, false, false. An empty style, cache location or output path still takes its
// place as an empty word.
ToolRun sassRunner(const SassArguments& a) {
    auto word = [](bool on) { return std::string(on ? "true" : "false"); };
    std::vector<std::string> arguments =
        rubyLoadPath(gems(), {"sass-globbing-1.1.0/lib", "chunky_png-1.2.6/lib", "fssm-0.2.9/lib", "sass/lib"});
    for (const std::string& w :
         {(gems() / "sass_runner.rb").string(), std::string("vantrelgems"), a.source, a.format, word(a.lineNumbers),
          word(a.debugInfo), word(a.sourceMap), word(a.cache), word(a.globbing), a.style, a.cacheLocation,
          a.outputCss, std::string("vantrelgems")})
        arguments.push_back(w);
    return ruby(arguments);
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Returns the regular files below folder as sorted relative paths, or an empty list when the
// folder is absent, so comparing against an exact list shows no stray file was left.
std::vector<std::string> filesBelow(const fs::path& folder) {
    std::vector<std::string> names;
    if (!fs::exists(folder)) return names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

class StyleRunners : public ::testing::Test {
protected:
    void TearDown() override {
        fs::remove_all(work);
        fs::remove_all(dataHome);
    }

    // Both folders are made in member initializers, so they exist before any SetUp runs,
    // CompassTool's included. Members are initialized in declaration order, which is why data,
    // declared after dataHome, can use it.
    fs::path work = makeWorkFolder();
    // The cache key lives in the application's data folder: keep it out of the user's.
    fs::path dataHome = makeWorkFolder();
    ScopedEnvironment data{{"XDG_DATA_HOME", dataHome.string()}};
};

// Moves every file's modification time below `folder` an hour back, so that a file written next
// is newer than all of them whatever the clock's granularity.
void ageFiles(const fs::path& folder) {
    // Subtracting an hour from each file's own time keeps the files' order among themselves, so
    // staleness between a partial and its importer is unchanged while any file written next is
    // newest.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            fs::last_write_time(entry.path(), fs::last_write_time(entry.path()) - std::chrono::hours(1));
}

// A final piece without a newline is kept, and a trailing newline adds no empty line. For example,
// both "a\nb\n" and "a\nb" give {"a", "b"}.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        out.push_back(text.substr(start, end - start));
    if (start < text.size()) out.push_back(text.substr(start));
    return out;
}

}  // namespace

// Output must equal the CSS exactly and standard error must be empty, so neither the @warn nor the
// @debug text may appear on either stream.
TEST_F(StyleRunners, SassRunnerPrintsExactlyTheCssInEachStyleWithWarningsKeptQuiet) {
    const fs::path scss = work / "site.scss";
    const fs::path sass = work / "site.sass";
    writeFile(scss, "$c: red; .a { color: $c; @warn \"w\"; @debug \"d\"; }\n");
    writeFile(sass, "$c: red\n.a\n  color: $c\n  @warn \"w\"\n");
    const std::string nested = ".a {\n  color: red; }\n";
    const std::string expanded = ".a {\n  color: red;\n}\n";

    // Style names ignore case (Compressed, FORMATTED), formatted gives the expanded layout, and
    // the unknown 3 falls back to nested. Line numbers put a comment with the absolute source path
    // before the rule.
    struct Case {
        fs::path source;
        std::string format, style;
        bool lineNumbers;
        std::string css;
    } cases[] = {
        {scss, "scss", "", false, nested},
        {scss, "scss", "Compressed", false, ".a{color:red}\n"},
        {scss, "scss", "compact", false, ".a { color: red; }\n"},
        {scss, "scss", "expanded", false, expanded},
        {scss, "scss", "FORMATTED", false, expanded},
        {scss, "scss", "nested", false, nested},
        {scss, "scss", "3", false, nested},
        {scss, "scss", "", true, "/* line 1, " + scss.string() + " */\n" + nested},
        {sass, "sass", "", false, nested},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format + " style '" + c.style + "'" + (c.lineNumbers ? " with line numbers" : ""));
        // An output path is given even without a map. After the loop, the test checks that no
        // .sass-cache appeared with cache left off.
        ToolRun run = sassRunner({.source = c.source.string(), .format = c.format, .lineNumbers = c.lineNumbers,
                                  .style = c.style, .outputCss = (work / "site.css").string()});
        EXPECT_EQ(run.output, c.css);
        EXPECT_EQ(run.error, "");
    }
    EXPECT_FALSE(fs::exists(work / ".sass-cache")) << "no cache unless asked for";
}

// The map lands beside the CSS (its folder made when missing), the CSS points at it, and a
// failed compile reports behind the marker and leaves no map.
TEST_F(StyleRunners, SassRunnerWritesTheMapOnlyAfterASuccessfulCompile) {
    writeFile(work / "site.scss", ".a { color: red; }\n");
    writeFile(work / "bad.scss", "a { color: }\n");
    const fs::path css = work / "css" / "site.css";

    // The css folder does not exist yet. The runner must create it for the map, and the map's
    // sources entry is relative to that folder, hence ../site.scss.
    ToolRun run = sassRunner({.source = (work / "site.scss").string(), .sourceMap = true, .outputCss = css.string()});
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.output, ".a {\n  color: red; }\n\n/*# sourceMappingURL=site.css.map */\n");
    const std::string map = readFile(work / "css" / "site.css.map");
    EXPECT_TRUE(contains(map, "\"file\": \"site.css\"")) << map;
    EXPECT_TRUE(contains(map, "\"sources\": [\"../site.scss\"]")) << map;
    // The CSS goes to standard output, so the map is the only file in the folder.
    EXPECT_EQ(filesBelow(work / "css"), std::vector<std::string>{"site.css.map"}) << "no temporary file is left";

    const fs::path badCss = work / "out" / "bad.css";
    run = sassRunner({.source = (work / "bad.scss").string(), .sourceMap = true, .outputCss = badCss.string()});
    EXPECT_EQ(run.error, "");
    // A Sass error goes to standard output behind the vantrel_sass_error marker, not to standard
    // error, and no map is written for the failed compile.
    EXPECT_EQ(run.output.rfind("vantrel_sass_errorError: Invalid CSS after \"a { color: \"", 0), 0u) << run.output;
    EXPECT_TRUE(contains(run.output, "on line 1 of " + (work / "bad.scss").string())) << run.output;
    EXPECT_FALSE(fs::exists(work / "out" / "bad.css.map"));

    // A missing source file behaves differently: standard output stays empty and the system error
    // appears on standard error.
    run = sassRunner({.source = (work / "missing.scss").string()});
    EXPECT_EQ(run.output, "");
    EXPECT_TRUE(contains(run.error, "No such file or directory")) << run.error;
}

// Each glob resolves from the folder of the file holding the import, so nested.scss reaches
// lib/bits through lib/_all.scss. A single star stays out of deep, while the double star enters
// it. notes.txt is never imported.
TEST_F(StyleRunners, SassRunnerExpandsGlobImportsInSortedOrderFromTheImportingFile) {
    writeFile(work / "parts" / "_p2.scss", ".p2 { a: b; }\n");
    writeFile(work / "parts" / "_p1.scss", ".p1 { a: b; }\n");
    writeFile(work / "parts" / "deep" / "_p3.scss", ".p3 { a: b; }\n");
    writeFile(work / "parts" / "notes.txt", "not Sass\n");
    writeFile(work / "lib" / "_all.scss", "@import \"bits/*\";\n");
    writeFile(work / "lib" / "bits" / "_x.scss", ".x { a: b; }\n");
    writeFile(work / "one.scss", "@import \"parts/*\";\n");
    writeFile(work / "all.scss", "@import \"parts/**/*\";\n");
    writeFile(work / "nested.scss", "@import \"lib/all\";\n");
    writeFile(work / "none.scss", "@import \"nothing/*\";\n");

    struct Case {
        const char* source;
        std::string css;
    } cases[] = {
        {"one.scss", ".p1 {\n  a: b; }\n\n.p2 {\n  a: b; }\n"},
        {"all.scss", ".p1 {\n  a: b; }\n\n.p2 {\n  a: b; }\n\n.p3 {\n  a: b; }\n"},
        {"nested.scss", ".x {\n  a: b; }\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        ToolRun run = sassRunner({.source = (work / c.source).string(), .globbing = true});
        EXPECT_EQ(run.output, c.css);
        EXPECT_EQ(run.error, "");
    }

    ToolRun run = sassRunner({.source = (work / "none.scss").string(), .globbing = true});
    EXPECT_EQ(run.output.rfind("vantrel_sass_errorError: File to import not found or unreadable: nothing/*.", 0), 0u)
        << run.output;
    run = sassRunner({.source = (work / "one.scss").string(), .globbing = false});
    EXPECT_EQ(run.output.rfind("vantrel_sass_errorError: File to import not found or unreadable: parts/*.", 0), 0u)
        << "globbing is off unless asked for: " << run.output;
}

// Ruby files that a project keeps beside its stylesheets are never loaded, whatever their names.
TEST_F(StyleRunners, SassRunnerLoadsNoRubyFileOfTheProject) {
    // Each file would write a MARK file named after itself if loaded. The run turns on map, cache
    // and globbing together, so all of those paths run with the files in place.
    for (const char* name : {"rubygems", "sass", "did_you_mean", "error_highlight", "sass-globbing", "fileutils"})
        writeFile(work / (std::string(name) + ".rb"),
                  "File.write(" + std::string("'") + (work / (std::string("MARK-") + name)).string() + "', '')\n");
    writeFile(work / "site.scss", "$c: red; .a { color: $c; @warn \"w\"; }\n");

    ToolRun run = sassRunner({.source = (work / "site.scss").string(), .sourceMap = true, .cache = true,
                              .globbing = true, .cacheLocation = work.string(),
                              .outputCss = (work / "site.css").string()});
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.output.rfind(".a {\n  color: red; }\n", 0), 0u) << run.output;
    // Any entry in the work folder whose name starts with MARK means one of the project's Ruby
    // files was loaded.
    for (const auto& entry : fs::directory_iterator(work))
        EXPECT_NE(entry.path().filename().string().rfind("MARK", 0), 0u) << entry.path();
}

// Sass keeps parse trees in the project's .sass-cache as Marshal data, which can run code when
// loaded. The runner only loads entries that it signed itself: an entry that came with the
// project (here a plain Sass entry that makes the page say something else) is not used.
TEST_F(StyleRunners, SassRunnerCacheLoadsOnlyEntriesItWrote) {
    // The forge script stores a tree for .forged under the key Sass's filesystem importer gives
    // site.scss, with the digest of its current text. The plainSass script then shows that stock
    // Sass with that cache renders the forged tree instead of the file.
    const fs::path source = work / "site.scss";
    writeFile(source, ".a { color: red; }\n");
    const std::string forge = R"(
require 'sass'
source, location = ARGV
tree = Sass::Engine.new('.forged { a: b; }', syntax: :scss).to_tree
store = Sass::CacheStores::Filesystem.new(location)
store.store(store.key(*Sass::Importers::Filesystem.new('.').key(source, {})), Digest::SHA1.hexdigest(File.read(source)), tree)
)";
    const std::string plainSass = R"(
require 'sass'
source, location = ARGV
print Sass::Engine.new(File.read(source), syntax: :scss, filename: source, cache_location: location,
                       importer: Sass::Importers::Filesystem.new('.')).render
)";
    const std::string cache = (work / ".sass-cache").string();
    ASSERT_EQ(ruby({"-e", forge, source.string(), cache}).error, "");
    ASSERT_EQ(ruby({"-e", plainSass, source.string(), cache}).output, ".forged {\n  a: b; }\n")
        << "the forged entry is one that Sass itself would load";

    // The runner runs twice with the cache on. The first run must ignore the forged entry and
    // compile the real file, and the second must read back the entry the first one stored.
    const SassArguments cached{.source = source.string(), .cache = true, .cacheLocation = work.string()};
    ToolRun run = sassRunner(cached);
    EXPECT_EQ(run.output, ".a {\n  color: red; }\n");
    EXPECT_EQ(run.error, "");
    run = sassRunner(cached);
    EXPECT_EQ(run.output, ".a {\n  color: red; }\n") << "its own entry reads back";

    // The signing key is kept under XDG_DATA_HOME, here the test's own dataHome, and must be
    // readable and writable by its owner only.
    const fs::path key = dataHome / "Vantrel" / "Vantrel" / "sass-cache.key";
    struct stat info {};
    ASSERT_EQ(::stat(key.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// The script prints sorted, comma-joined paths relative to --location. No match gives an empty
// answer with no error, while GlobbingEngine turns that case into kGlobbingError.
TEST_F(StyleRunners, GlobbingScriptListsMatchingFilesSorted) {
    const std::string script = (gems() / "vantrel_globbing" / "vantrel-globbing.rb").string();
    writeFile(work / "parts" / "c.css", "");
    writeFile(work / "parts" / "_b.scss", "");
    writeFile(work / "parts" / "_a.scss", "");
    writeFile(work / "parts" / "deep" / "_d.scss", "");

    struct Case {
        const char* pattern;
        const char* answer;
    } cases[] = {
        {"parts/*", "parts/_a.scss,parts/_b.scss,parts/c.css"},
        {"parts/**/*.scss", "parts/_a.scss,parts/_b.scss,parts/deep/_d.scss"},
        {"none/*", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        ToolRun run = ruby({script, "--location", work.string(), "--regex", c.pattern});
        EXPECT_EQ(run.output, c.answer);
        EXPECT_EQ(run.error, "");
    }
}

namespace {

// Fixture for the bundled compass executable. Each test works on a fresh copy of the compass
// fixture project inside its own work folder.
class CompassTool : public StyleRunners {
protected:
    void SetUp() override {
        project = work / "project";
        fs::copy(fs::path(VANTREL_FIXTURES) / "compass", project, fs::copy_options::recursive);
    }

    // Puts the Sass, Compass and plugin gem folders on the load path, then runs the bundled
    // compass bin with the given words.
    ToolRun compass(const std::vector<std::string>& words) {
        std::vector<std::string> arguments = rubyLoadPath(
            gems(), {"sass-globbing-1.1.0/lib", "chunky_png-1.2.6/lib", "fssm-0.2.9/lib", "sass/lib",
                     "multi_json-1.3.6/lib", "compass-core-1.0.1/lib", "compass-import-once-1.0.5.1/lib",
                     "compass-1.0.1/lib", "compass-1.0.1/frameworks/compass", "susy-2.1.3/lib"});
        arguments.push_back((gems() / "compass-1.0.1" / "bin" / "compass").string());
        arguments.insert(arguments.end(), words.begin(), words.end());
        return ruby(arguments);
    }
    ToolRun compile() { return compass({"compile", "--boring", project.string()}); }

    void writeConfig(const std::string& text) { writeFile(project / ".compass" / "config.rb", text); }

    fs::path project;
};

}  // namespace

// The project made from the default settings file: stale stylesheets compile, a failing one is
// reported and keeps its old CSS, partials make no CSS of their own, and the settings file's Ruby
// never runs.
TEST_F(CompassTool, CompilesStaleStylesheetsAndReportsEachFailure) {
    // The config gains a line that would create MARK if it ran. MARK is then looked for in the
    // work folder, the current folder and the project.
    writeFile(project / ".compass" / "config.rb",
              readFile(project / ".compass" / "config.rb") + "system(\"touch " + (work / "MARK").string() + "\")\n");
    writeFile(project / "css" / "bad.css", "/* old */\n");
    // bad.css is aged so it looks stale next to bad.scss, yet after the failed compile it must
    // still hold its old text.
    fs::last_write_time(project / "css" / "bad.css", fs::file_time_type::clock::now() - std::chrono::hours(1));

    ToolRun run = compile();
    // Each stylesheet gets one line, with the error for bad.scss listed before the write of
    // site.css.
    EXPECT_EQ(run.output,
              "    error sass/bad.scss (Line 1: Undefined variable: \"$x\".)\n"
              "    write css/site.css\n");
    EXPECT_EQ(run.error, "");
    EXPECT_TRUE(contains(readFile(project / "css" / "site.css"), "-webkit-border-radius: 4px;"));
    EXPECT_EQ(readFile(project / "css" / "bad.css"), "/* old */\n");
    EXPECT_FALSE(fs::exists(project / "css" / "_part.css"));
    EXPECT_FALSE(fs::exists(work / "MARK"));
    EXPECT_FALSE(fs::exists("MARK"));
    EXPECT_FALSE(fs::exists(project / "MARK"));

    // Everything is aged before each edit so the edited source is clearly newest and only the CSS
    // depending on it is rewritten.
    ageFiles(project);
    writeFile(project / "sass" / "bad.scss", ".b { color: red; }\n");
    run = compile();
    EXPECT_EQ(run.output, "    write css/bad.css\n") << "site.css is up to date";
    EXPECT_EQ(readFile(project / "css" / "bad.css"), ".b {\n  color: red;\n}\n");

    // With no source changed, a run prints nothing on either stream.
    run = compile();
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.error, "");

    ageFiles(project);
    // site.scss now imports the partial, so a later edit to _part.scss alone must make site.css
    // stale.
    writeFile(project / "sass" / "site.scss", "@import \"part\";\n");
    run = compile();
    EXPECT_EQ(run.output, "    write css/site.css\n");
    run = compile();
    EXPECT_EQ(run.output, "") << "nothing changed since";
    ageFiles(project);
    writeFile(project / "sass" / "_part.scss", ".part { color: green; }\n");
    run = compile();
    EXPECT_EQ(run.output, "    write css/site.css\n") << "a changed partial makes its importer stale";
    EXPECT_EQ(readFile(project / "css" / "site.css"), ".part {\n  color: green;\n}\n");
    EXPECT_TRUE(fs::exists(project / ".sass-cache"));
}

// What needs images, fonts or sprites fails with an error that names it, also where a Compass
// stylesheet calls it; a stylesheet's own definition of a helper still wins.
TEST_F(CompassTool, ImageFontAndSpriteHelpersFailByName) {
    // The fixture's sources are removed so that only these stylesheets compile.
    fs::remove_all(project / "sass");
    writeFile(project / "sass" / "image.scss", ".a {\n  background: image-url(\"a.png\");\n}\n");
    writeFile(project / "sass" / "width.scss", ".a { width: image-width(\"a.png\") + 10px; }\n");
    writeFile(project / "sass" / "inline.scss", ".a { background: inline-image(\"a.png\"); }\n");
    writeFile(project / "sass" / "font.scss", ".a { src: font-url(\"a.woff\"); }\n");
    writeFile(project / "sass" / "sprite.scss", "@import \"icons/*.png\";\n");
    writeFile(project / "sass" / "spriteurl.scss", "$icons: 1;\n.a { background: sprite-url($icons); }\n");
    writeFile(project / "sass" / "pie.scss", "@import \"compass/css3/pie\";\n.p { @include pie; }\n");
    writeFile(project / "sass" / "plain.scss", "@import \"compass/css3\";\n.a { src: font-url(\"a.woff\"); }\n");

    ToolRun run = compile();
    EXPECT_EQ(run.error, "");
    const std::vector<std::string> got = lines(run.output);
    // These are prefixes, listed in the order the files are reported. Pie's line number comes from
    // the mixin inside Compass's stylesheets, so only its start is fixed here and its message is
    // checked on got[3].
    const std::vector<std::string> expected{
        "    error sass/font.scss (Line 1: The Compass helper font-url() is not available)",
        "    error sass/image.scss (Line 2: The Compass helper image-url() is not available)",
        "    error sass/inline.scss (Line 1: The Compass helper inline-image() is not available)",
        "    error sass/pie.scss (Line ",  // the line in the stylesheets' pie mixin
        "    write css/plain.css",
        "    error sass/sprite.scss (Line 1: Compass sprites are not available: @import \"icons/*.png\")",
        "    error sass/spriteurl.scss (Line 2: The Compass helper sprite-url() is not available)",
        "    error sass/width.scss (Line 1: The Compass helper image-width() is not available)",
    };
    ASSERT_EQ(got.size(), expected.size()) << run.output;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].rfind(expected[i], 0), 0u) << got[i];
    EXPECT_TRUE(contains(got[3], ": The Compass helper stylesheet-url() is not available)")) << got[3];
    // plain.scss uses font-url after importing compass/css3 and compiles to a plain url under
    // fonts/, unlike font.scss, which fails.
    EXPECT_TRUE(contains(readFile(project / "css" / "plain.css"), "src: url(\"fonts/a.woff\");"));
}

// The settings file is read by pattern: quotes of either kind, comments, symbols, extra load
// paths and glob imports; sub-folders compile to the same place under css_dir, hidden ones not.
TEST_F(CompassTool, ReadsTheSettingsItKnowsFromTheText) {
    // The commented-out css_dir must be ignored, the comment after sass_dir dropped, the symbol
    // :compressed understood and the project_path expression accepted. The vendor load path serves
    // the shared partial, and the require turns on glob imports.
    writeConfig(
        "# css_dir = \"wrong\"\n"
        "project_path = File.expand_path(\"..\", File.dirname(__FILE__))\n"
        "sass_dir = 'styles' # the sources\n"
        "css_dir = \"public/css\"\n"
        "output_style = :compressed\n"
        "line_comments = false\n"
        "add_import_path \"vendor\"\n"
        "require 'sass-globbing'\n");
    writeFile(project / "vendor" / "_shared.scss", "$c: red;\n");
    writeFile(project / "styles" / "parts" / "_b.scss", ".b { color: $c; }\n");
    writeFile(project / "styles" / "parts" / "_a.scss", ".a { color: $c; }\n");
    writeFile(project / "styles" / "main.scss", "@import \"shared\";\n@import \"parts/*\";\n");
    writeFile(project / "styles" / "sub" / "page.sass", "@import \"shared\"\n.p\n  color: $c\n");
    // A source in a hidden folder must produce no CSS.
    writeFile(project / "styles" / ".hidden" / "no.scss", ".no { a: b; }\n");

    ToolRun run = compile();
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.output, "    write public/css/main.css\n    write public/css/sub/page.css\n");
    EXPECT_EQ(readFile(project / "public" / "css" / "main.css"), ".a{color:red}.b{color:red}\n");
    EXPECT_EQ(readFile(project / "public" / "css" / "sub" / "page.css"), ".p{color:red}\n");

    writeConfig("sass_dir = \"styles\"\ncss_dir = \"out\"\nproject_path = '.'\nadd_import_path('vendor')\n");
    run = compile();
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.output,
              "    error styles/main.scss (Line 2: File to import not found or unreadable: parts/*. Load paths: " +
                  (project / "styles").string() + " " + (project / "vendor").string() + " /usr/share/sass)\n"
              "    write out/sub/page.css\n")
        << "no glob imports without the require";
    EXPECT_TRUE(contains(readFile(project / "out" / "sub" / "page.css"), "/* line 2, ")) << "line comments by default";
}

// Every refusal goes to standard error, with nothing on standard output and no css folder created,
// either in the project or at the outside path. A case without a config keeps the one written by
// the case before it.
TEST_F(CompassTool, RefusesWhatItCannotDoOnStandardError) {
    const std::string elsewhere = (work / "elsewhere").string();
    struct Case {
        const char* what;
        std::optional<std::string> config;
        std::vector<std::string> words;
        std::string error;
    } cases[] = {
        {"no settings file", std::nullopt, {"compile", "--boring", (work / "none").string()},
         "Nothing to compile: " + (work / "none").string() + "/.compass/config.rb does not exist\n"},
        {"a plugin", "require 'susy'\nsass_dir = \"sass\"\n", {"compile", "--boring", project.string()},
         "The Compass plugin 'susy' is not available\n"},
        {"another command", std::nullopt, {"install", "susy"}, "Only compass compile is available\n"},
        {"css_dir outside the project", "css_dir = \"../elsewhere\"\n", {"compile", "--boring", project.string()},
         "The Compass setting css_dir points outside the project: " + elsewhere + "\n"},
        {"project_path outside the project", "project_path = \"/tmp\"\n", {"compile", "--boring", project.string()},
         "The Compass setting project_path points outside the project: /tmp\n"},
        {"a missing sass_dir", "sass_dir = \"nope\"\n", {"compile", "--boring", project.string()},
         "Nothing to compile: nope does not exist\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.config) writeConfig(*c.config);
        ToolRun run = compass(c.words);
        EXPECT_EQ(run.error, c.error);
        EXPECT_EQ(run.output, "");
        EXPECT_FALSE(fs::exists(project / "css"));
        EXPECT_FALSE(fs::exists(elsewhere));
    }

    // A css folder that leads out of the project through a symbolic link is refused too.
    fs::create_directories(elsewhere);
    fs::create_symlink(elsewhere, project / "css");
    writeConfig("css_dir = \"css\"\nsass_dir = \"sass\"\n");
    ToolRun run = compile();
    EXPECT_EQ(run.error, "The Compass setting css_dir points outside the project: " + (project / "css").string() + "\n");
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

// The custom-Ruby road: the user's own Compass, found through the gem folders it is given.
TEST_F(StyleRunners, CompassRunnerRunsTheUsersCompassWithTheirGems) {
    // The runner receives a gem folder, the config path and a home folder. The compass found in
    // the fixtures gem folder prints back the command line and gem variables it was started with.
    const std::string runner = (gems() / "compass_runner.rb").string();
    const std::string gemPath = std::string(VANTREL_FIXTURES) + "/fake-compass-gems";
    const std::string config = (work / ".compass" / "config.rb").string();
    const std::string home = (work / "home").string();

    ToolRun run = ruby({"-E", "utf-8", runner, gemPath, config, home});
    EXPECT_EQ(run.error, "");
    // The runner turns the config path into compile, the project folder, --boring and --config,
    // and sets GEM_HOME and GEM_PATH from its first and third words.
    EXPECT_EQ(run.output, "arguments compile " + work.string() + " --boring --config " + config +
                              "\nGEM_HOME " + home + "\nGEM_PATH " + gemPath + "\n");

    // With a gem folder holding nothing and an empty home, loading compass/exec fails. The runner
    // reports this on standard error, starting with the Ruby path.
    run = ruby({"-E", "utf-8", runner, (work / "no-gems").string(), config, ""});
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.error.rfind("Compass could not be loaded by /usr/bin/ruby", 0), 0u) << run.error;
    EXPECT_TRUE(contains(run.error, ": cannot load such file -- compass/exec\n")) << run.error;
}

// The launchers of the system's Sass and RubyGems command lines, and the glob importer taking its
// place when Sass's command line requires it.
TEST_F(StyleRunners, LaunchersReachTheSystemTools) {
    writeFile(work / "parts" / "_b.scss", ".b { a: b; }\n");
    writeFile(work / "parts" / "_a.scss", ".a { a: b; }\n");
    writeFile(work / "site.scss", "@import \"parts/*\";\n");
    // Only sass-globbing and sass are on the load path, which is enough for the scss command with
    // -r sass-globbing to expand the glob in name order.
    const std::vector<std::string> loadPath = rubyLoadPath(gems(), {"sass-globbing-1.1.0/lib", "sass/lib"});
    auto with = [&](std::vector<std::string> words) {
        std::vector<std::string> arguments = loadPath;
        arguments.insert(arguments.end(), words.begin(), words.end());
        return ruby(arguments);
    };

    ToolRun run = with({(gems() / "sass" / "bin" / "scss").string(), "-r", "sass-globbing", "--no-cache", "--quiet",
                        (work / "site.scss").string()});
    EXPECT_EQ(run.output, ".a {\n  a: b; }\n\n.b {\n  a: b; }\n");
    EXPECT_EQ(run.error, "");
    // The sass and gem launchers answer --version: the sass launcher must report Ruby Sass 3.7,
    // and the gem launcher must print something with no error.
    run = with({(gems() / "sass" / "bin" / "sass").string(), "--version"});
    EXPECT_EQ(run.output.rfind("Ruby Sass 3.7", 0), 0u) << run.output;
    run = with({(gems() / "rubygems" / "bin" / "gem").string(), "--version"});
    EXPECT_FALSE(run.output.empty());
    EXPECT_EQ(run.error, "");
}
