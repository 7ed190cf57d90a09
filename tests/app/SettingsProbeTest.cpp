// The settings-probe developer tool, driven as a separate program: each step prints one JSON
// line with the result, the settings and the calls that the step made.
#include <cstdio>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "SettingsTestSupport.h"

using namespace vantrel;
using namespace vantrel::testing;
namespace fs = std::filesystem;

namespace {

struct ProbeRun {
    std::vector<ordered_json> steps;
    std::string errors;  // standard error
    int status = -1;
};

// Wraps text in single quotes for the shell, turning each embedded quote into '\'' so the shell
// ends the quoted run, adds a literal quote and reopens it; for example it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs the probe with `arguments`, `environment` being "NAME=value " assignments in front.
ProbeRun probe(const ProjectsFolder& temp, const std::vector<std::string>& arguments, const std::string& environment = "") {
    // Standard error goes to a file in the temporary folder so that it can be read after the pipe
    // closes, and so that it does not mix with the JSON lines on standard output.
    fs::path errors = temp.path() / "probe-stderr.txt";
    // The environment text is placed unquoted in front of the command, so its NAME=value
    // assignments apply to the probe alone.
    std::string command = environment + quoted(std::string(VANTREL_TEST_BINARY_DIR) + "/settings-probe");
    for (const auto& a : arguments) command += " " + quoted(a);
    command += " 2>" + quoted(errors.string());
    ProbeRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    // If the process cannot be started, the run has no steps and a status of -1.
    if (!pipe) return run;
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    // All output is read before pclose, so the probe never blocks on a full pipe. pclose returns
    // the wait status, which is 0 only when the probe exited with code 0.
    run.status = ::pclose(pipe);
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        // Each output line is parsed on its own. A line that is not JSON is kept as a JSON string,
        // so a stray line still counts as a step and shows up when a test fails.
        auto parsed = json::parse(line);
        run.steps.push_back(parsed ? *parsed.value : ordered_json(line));
    }
    std::ifstream err(errors);
    run.errors.assign(std::istreambuf_iterator<char>(err), {});
    return run;
}

// Lists the "call" field of each entry in the step's "calls" array, in order, so that tests can
// compare whole call sequences.
std::vector<std::string> callNames(const ordered_json& step) {
    std::vector<std::string> names;
    for (const auto& c : step["calls"]) names.push_back(c["call"]);
    return names;
}

// The probe opens a project whose file names nothing but the project.
class ProbeOpensShop : public ::testing::Test {
protected:
    // Uses ASSERT, which returns only from this helper, so every test wraps its call in
    // ASSERT_NO_FATAL_FAILURE to stop there as well. The --no-check flag skips the settings
    // checker, so only the probe's own reader is involved.
    void openShop() {
        folder = temp.project("a");
        writeText(settings_file::in(folder), R"({"projectName":"Shop"})");
        run = probe(temp, {"--no-check", "open", folder});
        ASSERT_EQ(run.status, 0) << run.errors;
        ASSERT_EQ(run.steps.size(), 1u);
    }
    ProjectsFolder temp;
    std::string folder;
    ProbeRun run;
};

TEST_F(ProbeOpensShop, TheOpenedProjectGetsTheDefaults) {
    ASSERT_NO_FATAL_FAILURE(openShop());
    const ordered_json& step = run.steps[0];
    // An empty result means the step succeeded.
    EXPECT_EQ(step["result"], "");
    const ordered_json& config = step["config"];
    EXPECT_EQ(config["type"], "simple");
    EXPECT_EQ(config["ignoreDirs"], ordered_json::array({"ignore"}));
    EXPECT_EQ(config["optimiseImages"], true);
    EXPECT_EQ(config["optimiseSVG"], true);
    EXPECT_EQ(config["followLeader"], true);
    EXPECT_EQ(config["serverPort"], 0);
    // Opening alone sets no actual server port, so the value is JSON null rather than a number.
    EXPECT_TRUE(config["actualServerPort"].is_null());
    EXPECT_EQ(config["sass"], ordered_json::object());
    EXPECT_EQ(config["autoPrefixer"], ordered_json::object());
}

TEST_F(ProbeOpensShop, OpeningPostsTheProjectName) {
    ASSERT_NO_FATAL_FAILURE(openShop());
    const ordered_json& step = run.steps[0];
    bool posted = false;
    for (const auto& c : step["calls"]) {
        // Looks for at least one projectname call whose userInfo is exactly
        // {"projectname":"Shop"}. A call with other or extra userInfo does not count.
        posted = posted || (c["call"] == "projectname" && c["userInfo"] == ordered_json({{"projectname", "Shop"}}));
    }
    EXPECT_TRUE(posted) << step["calls"].dump();
}

TEST_F(ProbeOpensShop, OpeningMigratesTheFile) {
    ASSERT_NO_FATAL_FAILURE(openShop());
    // The whole file is compared, so migration must add convertHtml with relativePaths false and
    // must add or drop nothing else.
    EXPECT_EQ(readJson(settings_file::in(folder)),
              ordered_json::parse(R"({"projectName":"Shop","convertHtml":{"relativePaths":false}})"));
}

TEST(SettingsProbe, ASettingsFileOfManyKeysOpensAsAnyOther) {
    // 200,000 keys of no meaning beside the project's: the reader once compared each key with
    // every key before it, and the opening hung for minutes.
    ProjectsFolder temp;
    const std::string folder = temp.project("many");
    std::string text = R"({"projectName":"Many","serverPort":8123)";
    // With 200,000 generated keys the text is several megabytes. serverPort is written before
    // them, so the test also checks that a key ahead of the bulk is still read.
    for (int i = 0; i < 200000; ++i) text += ",\"k" + std::to_string(i) + "\":" + std::to_string(i);
    writeText(settings_file::in(folder), text + "}");
    ProbeRun run = probe(temp, {"--no-check", "open", folder});
    ASSERT_EQ(run.status, 0) << run.errors;
    ASSERT_EQ(run.steps.size(), 1u);
    EXPECT_EQ(run.steps[0]["result"], "");
    EXPECT_EQ(run.steps[0]["config"]["projectName"], "Many");
    EXPECT_EQ(run.steps[0]["config"]["serverPort"], 8123);

    // Past 5 MB the file is refused before any check reads it.
    const std::string huge = temp.project("huge");
    // 5u << 20 is 5 × 1,048,576 = 5,242,880 padding characters. Together with the JSON around
    // them, the file is just over the 5 MB limit.
    writeText(settings_file::in(huge), R"({"projectName":"Huge","padding":")" + std::string(5u << 20, 'x') + "\"}");
    // This run leaves out --no-check, so the expected message shows that the size limit applies
    // before the checker reads the file.
    run = probe(temp, {"open", huge});
    ASSERT_EQ(run.steps.size(), 1u) << run.errors;
    EXPECT_EQ(run.steps[0]["result"], "vantrel.json is larger than 5 MB");
}

TEST(SettingsProbe, AFailedReloadKeepsTheOpenProject) {
    ProjectsFolder temp;
    std::string c = temp.project("c");
    writeText(settings_file::in(c), R"({"projectName":"C","templateDirectory":"views","serverPort":8000})");
    fs::path c2 = temp.path() / "c2.json";
    // ignoreDir is given as the string "a,b", which the reload rejects. Its other values also
    // differ from the open project's, so a partial apply would be visible.
    writeText(c2, R"({"projectName":"D","templateDirectory":"views","serverPort":8000,"ignoreDir":"a,b"})");
    ProbeRun run = probe(temp, {"--no-check", "open", c, "reload", c2.string()});
    ASSERT_EQ(run.steps.size(), 2u) << run.errors;
    const ordered_json& reload = run.steps[1];
    EXPECT_NE(reload["result"].get<std::string>().find("ignoreDir"), std::string::npos);
    EXPECT_EQ(reload["config"]["projectName"], "C");
    EXPECT_EQ(reload["config"]["templateDirectory"], "views");
    EXPECT_EQ(reload["config"]["serverPort"], 8000);
    // ignoreDirs still holds the default ["ignore"], so nothing from the rejected file leaked in.
    EXPECT_EQ(reload["config"]["ignoreDirs"], ordered_json::array({"ignore"}));
    // A failed reload must make no calls at all: no posted name and no restart.
    EXPECT_EQ(callNames(reload), std::vector<std::string>{});
}

TEST(SettingsProbe, ARemovedFileOfAFullProjectIsWrittenFromTheOpenSettings) {
    ProjectsFolder temp;
    std::string v = temp.project("v");
    writeText(settings_file::in(v), R"({"projectName":"V","type":"vantrel","sass":{"a":1}})");
    // Opening and then removing the file yields three step lines, and the third one carries the
    // sheet.
    ProbeRun run = probe(temp, {"--no-check", "open", v, "remove", "missing"});
    ASSERT_EQ(run.steps.size(), 3u) << run.errors;
    ordered_json written = readJson(settings_file::in(v));
    for (const char* none : {"preprocessorStyleOutput", "serverPort", "serverHostname", "publishedId"}) {
        // Each of these keys must be written as an explicit null, not left out.
        EXPECT_TRUE(written.contains(none) && written[none].is_null()) << none;
    }
    // sass was {"a":1} in the original file, yet the rewritten file has no sass key at all.
    for (const char* absent : {"sass", "ignoreDir", "simpleModePartnerServer"}) EXPECT_FALSE(written.contains(absent));
    EXPECT_EQ(run.steps[2]["sheets"].size(), 1u);
}

TEST(SettingsProbe, TheSimpleModeFileNamesTheFolderAndStartsThingsUp) {
    ProjectsFolder temp;
    std::string site = temp.project("site");
    writeText(fs::path(site) / "config.rb", "");
    // The four empty strings are passed as separate arguments after the folder.
    ProbeRun run = probe(temp, {"--no-check", "simple", site, "", "", "", ""});
    ASSERT_EQ(run.steps.size(), 1u) << run.errors;
    ordered_json written = readJson(settings_file::in(site));
    EXPECT_EQ(written["projectName"], "site");
    // The folder holds a config.rb, and the written file then has useCompass set to true.
    EXPECT_EQ(written["useCompass"], true);
    // Only the last call is checked, so any calls before startThingsUp may change without breaking
    // this test.
    EXPECT_EQ(callNames(run.steps[0]).back(), "startThingsUp");
}

// The probe opens a project whose file does not parse and holds a password.
class ProbeOpensBrokenFile : public ::testing::Test {
protected:
    void openBroken() {
        std::string p = temp.project("p");
        // The trailing comma makes the JSON invalid, and the password value must not appear in any
        // output.
        writeText(settings_file::in(p), R"({"projectName":"a","password":"s3cret",})");
        run = probe(temp, {"--no-check", "open", p});
        ASSERT_EQ(run.steps.size(), 1u) << run.errors;
    }
    ProjectsFolder temp;
    ProbeRun run;
};

TEST_F(ProbeOpensBrokenFile, TheSecretReachesNoLogAndNoAnalytics) {
    ASSERT_NO_FATAL_FAILURE(openBroken());
    EXPECT_EQ(run.steps[0]["events"].size(), 1u);
    // The secret is searched for in the serialized events and in standard error, which covers the
    // analytics payload and the log.
    EXPECT_EQ(run.steps[0]["events"].dump().find("s3cret"), std::string::npos);
    EXPECT_EQ(run.errors.find("s3cret"), std::string::npos) << run.errors;
}

TEST_F(ProbeOpensBrokenFile, TheLoadFailsWithOneSheetAndAQuit) {
    ASSERT_NO_FATAL_FAILURE(openBroken());
    EXPECT_NE(run.steps[0]["result"], "");
    EXPECT_NE(run.errors.find("problem with vantrel.json"), std::string::npos) << run.errors;
    ASSERT_EQ(run.steps[0]["sheets"].size(), 1u);
    // The failed load makes exactly one call, quit, and nothing else.
    EXPECT_EQ(callNames(run.steps[0]), std::vector<std::string>{"quit"});
}

TEST(SettingsProbe, NoRubyFoundFailsTheLoadAndClearsTheAutoRuby) {
    ProjectsFolder temp;
    std::string r = temp.project("r");
    writeText(settings_file::in(r), R"({"projectName":"R","customRuby":true})");
    ProbeRun run = probe(temp, {"--no-check", "--no-ruby-found", "open", r});
    ASSERT_EQ(run.steps.size(), 1u) << run.errors;
    // The exact message, with its two spaces, is compared character for character.
    EXPECT_EQ(run.steps[0]["result"],
              "Custom Ruby could not be auto-set.  Please read the docs to manually enter a customRubyPath.");
    EXPECT_EQ(run.steps[0]["config"]["autoRuby"], "");
    // projectName is null, so the failed load left no project open, even though the file itself
    // parsed.
    EXPECT_TRUE(run.steps[0]["config"]["projectName"].is_null());
}

}  // namespace
