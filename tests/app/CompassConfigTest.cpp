// The Compass settings file of a project: the default text, taking over an existing settings
// file (which one, its project_path made the expression), moving "compass/config.rb", and what
// happens when the file cannot be written or a source lies outside the project.
#include <map>
#include <optional>

#include "SettingsTestSupport.h"
#include "core/Config.h"

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;

// Every project_path value that is written or taken over becomes this Ruby expression: the parent
// of the folder holding the settings file, which is the project root when the file is in
// ".compass".
const std::string kExpression = R"(File.expand_path("..",File.dirname(__FILE__)))";

// A missing file reads as "<missing>", so it never matches expected text, not even an empty
// string.
std::string read(const fs::path& file) {
    std::error_code ec;
    return fs::exists(file, ec) ? Utilities::stringWithContentsOfFile(file) : "<missing>";
}

// The text is split at line feeds, and text after the last feed is dropped and reported. For
// example, "a\n\n" gives {"a", ""}, and start ends at 3, the text's size.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t feed; (feed = text.find('\n', start)) != std::string::npos; start = feed + 1)
        lines.push_back(text.substr(start, feed - start));
    EXPECT_EQ(start, text.size()) << "the last line ends with a line feed";
    return lines;
}

// This returns compassConfigCreate's answer. These tests expect "false" for the default file,
// "true" when a root settings file was taken over, and "" when compass/config.rb was moved or
// nothing could be written.
std::string create(const std::string& root, bool debug = false) {
    ConfigValues settings;
    settings.root = root;
    settings.debug = debug;
    return Utilities::compassConfigCreate(settings);
}

// Both debug values are checked, and only line_comments depends on them. The odd-numbered lines
// listed below are empty, and the text ends "cache = true\n\n", so the 23rd line is empty as well.
TEST(CompassConfig, TheDefaultFileHasItsTwentyThreeLines) {
    for (bool debug : {false, true}) {
        SCOPED_TRACE(debug);
        ProjectsFolder folder;
        const std::string root = folder.project("p");
        EXPECT_EQ(create(root, debug), "false");
        const std::string text = read(root + ".compass/config.rb");
        const auto lines = linesOf(text);
        ASSERT_EQ(lines.size(), 23u) << text;
        EXPECT_EQ(lines[0], "# Compass configuration file.");
        EXPECT_EQ(lines[2], "# We also support plugins and frameworks, please read the docs " VANTREL_HELP_URL
                            "/preprocessors#compass");
        EXPECT_TRUE(lines[3].starts_with("# Susy (http")) << lines[3];
        EXPECT_TRUE(lines[3].ends_with(") is available in Vantrel, just uncomment to require and use")) << lines[3];
        EXPECT_EQ(lines[4], "# require 'susy'");
        EXPECT_EQ(lines[5], "project_path = " + kExpression);
        EXPECT_EQ(lines[7], "relative_assets = true");
        EXPECT_EQ(lines[9], "# Important! change the paths below to match your project setup");
        EXPECT_EQ(lines[11], "css_dir = \"public/styles\" # update to the path of your css files.");
        EXPECT_EQ(lines[13], "sass_dir = \"public/styles/sass\" # update to the path of your sass files.");
        EXPECT_EQ(lines[15], "images_dir = \"public/images\" # update to the path of your image files.");
        EXPECT_EQ(lines[17], "javascripts_dir = \"public/scripts\" # update to the path of your script files.");
        EXPECT_EQ(lines[19], std::string("line_comments = ") + (debug ? "true" : "false"));
        EXPECT_EQ(lines[21], "cache = true");
        // The index is printed plus one, so a failure names the line in 1-based counting.
        for (size_t empty : {1, 6, 8, 10, 12, 14, 16, 18, 20, 22}) EXPECT_EQ(lines[empty], "") << empty + 1;
        EXPECT_TRUE(text.ends_with("cache = true\n\n"));
    }
}

TEST(CompassConfig, ExistingSettingsAreTakenOver) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> files;
        std::string answer;
        std::string written;
        std::vector<std::string> gone;  // files or folders removed; every other given file stays as it was
    };
    // The quoted value appears twice, so a written text with the expression in both places shows
    // that every occurrence is replaced, not only the assignment.
    const std::string path = "project_path = \"/Users/me/site\"\n# was \"/Users/me/site\"\n";
    const std::vector<Case> cases = {
        {"the quoted value is replaced wherever it stands",
         {{"config.rb", path}},
         "true",
         "project_path = " + kExpression + "\n# was " + kExpression + "\n",
         {}},
        {"compass.rb before config.rb",
         {{"compass.rb", "project_path = 'a'\n"}, {"config.rb", path}},
         "true",
         "project_path = " + kExpression + "\n",
         {}},
        {"the last project_path line decides, in any letter case, before a CR",
         {{"config.rb", "project_path = \"x\"\r\nPROJECT_PATH = \"y\"\r\nz = \"y\"\n"}},
         "true",
         "project_path = \"x\"\r\nPROJECT_PATH = " + kExpression + "\r\nz = " + kExpression + "\n",
         {}},
        {"no project_path line: one is put in front",
         {{"config.rb", "css_dir = \"css\"\n"}},
         "true",
         "\nproject_path = " + kExpression + "\n\ncss_dir = \"css\"\n",
         {}},
        {"an empty project_path value counts as none",
         {{"config.rb", "project_path =\n"}},
         "true",
         "\nproject_path = " + kExpression + "\n\nproject_path =\n",
         {}},
        {"compass/config.rb moves, and its folder goes when empty",
         {{"compass/config.rb", "sass_dir = \"s\"\n"}},
         "",
         "\nproject_path = " + kExpression + "\n\nsass_dir = \"s\"\n",
         {"compass/config.rb", "compass"}},
        {"compass/ stays while it holds other files",
         {{"compass/config.rb", "sass_dir = \"s\"\n"}, {"compass/x.txt", "x"}},
         "",
         "\nproject_path = " + kExpression + "\n\nsass_dir = \"s\"\n",
         {"compass/config.rb"}},
    };
    // Each case gets a fresh folder, so no case sees files left by another. project() returns the
    // root with a trailing separator, which is why names are appended directly.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectsFolder folder;
        const std::string root = folder.project("p");
        for (const auto& [name, text] : c.files) writeText(root + name, text);
        EXPECT_EQ(create(root), c.answer);
        EXPECT_EQ(read(root + ".compass/config.rb"), c.written);
        for (const auto& name : c.gone) EXPECT_FALSE(fs::exists(root + name)) << name;
        // Root files stay exactly as given, so taking them over copies them. Only
        // compass/config.rb and its emptied folder are ever listed as gone.
        for (const auto& [name, text] : c.files)
            if (std::find(c.gone.begin(), c.gone.end(), name) == c.gone.end()) EXPECT_EQ(read(root + name), text);
    }
}

// A regular file named ".compass" stops the folder from being made. The answer is "", and the only
// existing copy, compass/config.rb, is left where it was.
TEST(CompassConfig, AFailedWriteKeepsTheOnlyCopyAndPromisesNothing) {
    ProjectsFolder folder;
    const std::string root = folder.project("p");
    writeText(root + "compass/config.rb", "sass_dir = \"s\"\n");
    writeText(root + ".compass", "a file where the folder belongs");
    EXPECT_EQ(create(root), "");
    EXPECT_EQ(read(root + ".compass"), "a file where the folder belongs");
    EXPECT_EQ(read(root + "compass/config.rb"), "sass_dir = \"s\"\n");
}

TEST(CompassConfig, NothingOutsideTheProjectIsReadWrittenOrRemoved) {
    ProjectsFolder folder;
    const std::string root = folder.project("p");
    // The "outside" project is a sibling inside the same temporary folder, so links to it leave
    // the project while staying inside the test's area.
    const std::string outside = folder.project("outside");
    writeText(outside + "secret.rb", "project_path = \"secret\"\n");
    writeText(outside + "compass/config.rb", "kept\n");

    // A source that is a link out of the project is passed over; the next one is used.
    fs::create_symlink(outside + "secret.rb", root + "compass.rb");
    // Because the linked compass.rb is skipped, config.rb is taken over, and the linked file's
    // "secret" value never reaches the written text.
    writeText(root + "config.rb", "css_dir = \"css\"\n");
    EXPECT_EQ(create(root), "true");
    EXPECT_EQ(read(root + ".compass/config.rb"), "\nproject_path = " + kExpression + "\n\ncss_dir = \"css\"\n");

    // A "compass" folder that links out of the project is neither read nor emptied.
    ProjectsFolder second;
    const std::string other = second.project("p");
    // When the "compass" link is skipped, there is nothing to take over, so the default file is
    // written ("false") and the linked folder keeps its file.
    fs::create_symlink(outside + "compass", other + "compass");
    EXPECT_EQ(create(other), "false");
    EXPECT_EQ(read(outside + "compass/config.rb"), "kept\n");

    // A ".compass" folder that links out of the project is not written into.
    ProjectsFolder third;
    const std::string linked = third.project("p");
    // When ".compass" links outside, the answer is "" and no config.rb appears in the linked
    // folder.
    fs::create_symlink(outside, linked + ".compass");
    EXPECT_EQ(create(linked), "");
    EXPECT_FALSE(fs::exists(outside + "config.rb"));
}

}  // namespace
}  // namespace vantrel::testing
