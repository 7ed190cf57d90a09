// The real program, started with its own home: its options, first launch, opening folders, a
// second start handing its folder to the running one, quitting on a signal, the log's entries,
// and a settings error sheet without a display.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include <sstream>

#include "Launcher.h"
#include "LogText.h"

using namespace vantrel;
using namespace vantrel::test;
namespace fs = std::filesystem;

namespace {
const std::string kVersion = std::string("Version ") + VANTREL_VERSION;

// Every line of a log is an entry's first line (time stamp and level) or one of its further,
// indented lines; "" when so, else the first line that is neither.
std::string lineWithoutStamp(const std::string& log) {
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        const size_t stamp = logStampLength(line);
        if (stamp == 0 ? line.rfind("  ", 0) != 0 : line.size() == stamp) return line.empty() ? "(empty line)" : line;
    }
    return "";
}

void writeDefaults(const Home& home) {
    fs::create_directories(home.root / "c" / "Vantrel");
    std::ofstream(home.defaultsFile()) << ordered_json({{"versionNumber", kVersion}}).dump();
}
}  // namespace

TEST(Program, OptionsAreAnsweredAndNeverTakenForAFolder) {
    // Asked with no display at all (no DISPLAY, no platform): an option needs none. With an
    // instance running, nothing is handed to it.
    Home home;
    writeDefaults(home);
    const auto site = home.root / "p" / "site";
    fs::create_directories(site);
    std::ofstream(site / "vantrel.json") << R"({"projectName":"Shop","type":"vantrel"})";
    Vantrel running(home, {QString::fromStdString(site.string())});
    ASSERT_TRUE(running.waitForLog("started")) << running.log().toStdString();
    ASSERT_TRUE(waitFor([&] { return home.defaults().value("workingDirectory", "") == site.string() + "/"; }));

    struct Case {
        QStringList args;
        int status;
        std::string out;  // standard output begins with it ("" : is empty)
        std::string err;  // standard error begins with it ("" : is empty)
    } cases[] = {
        {{"--help"}, 0, "Usage: vantrel [FOLDER]\n", ""},
        {{"-h"}, 0, "Usage: vantrel [FOLDER]\n", ""},
        {{"-h", "elsewhere"}, 0, "Usage: vantrel [FOLDER]\n", ""},
        {{"--version"}, 0, std::string("Vantrel ") + VANTREL_VERSION + "\n", ""},
        {{"-V"}, 0, std::string("Vantrel ") + VANTREL_VERSION + "\n", ""},
        {{"--nope"}, 2, "", "vantrel: unknown option \"--nope\"\nUsage: vantrel [FOLDER]\n"},
        {{"elsewhere", "-x"}, 2, "", "vantrel: unknown option \"-x\"\nUsage: vantrel [FOLDER]\n"},
        {{"-"}, 2, "", "vantrel: unknown option \"-\"\n"},
    };
    for (const auto& c : cases) {
        const std::string name = c.args.join(' ').toStdString();
        Vantrel asked(home, c.args, home.root, {{"QT_QPA_PLATFORM", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
        EXPECT_EQ(asked.waitForExit(), c.status) << name << "\n" << asked.log().toStdString();
        const std::string out = asked.out().toStdString(), err = asked.log().toStdString();
        if (c.out.empty()) EXPECT_EQ(out, "") << name;
        else EXPECT_EQ(out.rfind(c.out, 0), 0u) << name << ": " << out;
        if (c.err.empty()) EXPECT_EQ(err, "") << name;
        else EXPECT_EQ(err.rfind(c.err, 0), 0u) << name << ": " << err;
        if (c.status == 0 && out.find("Usage") == 0) {
            EXPECT_NE(out.find("VANTREL_DEBUG"), std::string::npos) << out;  // the variables a user may set
            EXPECT_NE(out.find("QT_QPA_PLATFORM"), std::string::npos) << out;
        }
    }
    EXPECT_EQ(home.defaults().value("workingDirectory", ""), site.string() + "/") << home.defaults().dump();
    EXPECT_FALSE(fs::exists(home.root / "-h")) << "no folder was made of an option";
    EXPECT_FALSE(fs::exists(home.root / "elsewhere"));
}

TEST(Program, ASignalEndsTheRunWithItsConventionalStatusAndLeavesNoRuntimeFolder) {
    struct Case {
        int sig;
        int status;
    } cases[] = {{SIGINT, 130}, {SIGTERM, 143}};
    Home home;
    writeDefaults(home);
    for (const auto& c : cases) {
        Vantrel app(home, {});
        ASSERT_TRUE(app.waitForLog("started")) << app.log().toStdString();
        EXPECT_TRUE(fs::exists(home.root / "r" / "vantrel" / "instance"));
        EXPECT_EQ(app.signalAndWait(c.sig), c.status) << app.log().toStdString();
        EXPECT_FALSE(fs::exists(home.root / "r" / "vantrel")) << "the runtime folder is removed";
    }
}

TEST(Program, EveryLogLineHasATimeStampAndALevelAndPassLinesAreDebugEntries) {
    // A project with a template, a stylesheet and a model: a full pass at start, then the lines of
    // every pass only when asked for (VANTREL_DEBUG=1, or the project's "debug").
    struct Case {
        std::string name;
        std::string settings;
        std::vector<std::pair<QString, QString>> environment;
        bool passLines;
    } cases[] = {
        {"default", R"({"projectName":"Shop","type":"vantrel","preprocessorLocations":["css"]})",
         {{"VANTREL_DEBUG", ""}}, false},
        {"VANTREL_DEBUG=1", R"({"projectName":"Shop","type":"vantrel","preprocessorLocations":["css"]})",
         {{"VANTREL_DEBUG", "1"}}, true},
        {"VANTREL_DEBUG=0", R"({"projectName":"Shop","type":"vantrel","preprocessorLocations":["css"]})",
         {{"VANTREL_DEBUG", "0"}}, false},
        {"the project's debug", R"({"projectName":"Shop","type":"vantrel","preprocessorLocations":["css"],"debug":true})",
         {{"VANTREL_DEBUG", ""}}, true},
    };
    for (const auto& c : cases) {
        Home home;
        writeDefaults(home);
        const auto site = home.root / "site";
        fs::create_directories(site / "templates");
        fs::create_directories(site / "models");
        std::ofstream(site / "vantrel.json") << c.settings;
        std::ofstream(site / "templates" / "index.liquid") << "<h1>{{ model.title }}</h1>";
        std::ofstream(site / "models" / "index.json") << R"({"title":"Shop"})";
        fs::create_directories(site / "css");
        std::ofstream(site / "css" / "site.scss") << "$c: red;\nh1 { color: $c; }\n";
        Vantrel app(home, {QString::fromStdString(site.string())}, {}, c.environment);
        ASSERT_TRUE(app.waitForLog("preview at ")) << c.name << "\n" << app.log().toStdString();
        // The pass at start compiles the stylesheet: by then it has said it started, if at all.
        ASSERT_TRUE(waitFor([&] { return fs::exists(site / "css" / "site.css"); }, 60000)) << c.name;
        if (c.passLines) EXPECT_TRUE(app.waitForLog("issues listed: ")) << c.name;
        EXPECT_EQ(app.signalAndWait(SIGTERM), 143) << c.name;
        const std::string log = app.log().toStdString();
        EXPECT_EQ(lineWithoutStamp(log), "") << c.name << "\n" << log;
        EXPECT_NE(log.find("] preview at http://"), std::string::npos) << c.name;
        EXPECT_EQ(log.find("build pass: start ") != std::string::npos, c.passLines) << c.name << "\n" << log;
        EXPECT_EQ(log.find("[debug] build pass: start ") != std::string::npos, c.passLines) << c.name;
        // The display platform's notes are debug entries.
        if (!c.passLines) EXPECT_EQ(log.find("This plugin does not support"), std::string::npos) << c.name << "\n" << log;
        EXPECT_EQ(log.find("[warning] Qt: "), std::string::npos) << c.name << "\n" << log;
    }
}

TEST(Program, FirstLaunchStoresOnlyTheVersionAndQuitsCleanly) {
    Home home;
    {
        Vantrel app(home, {});
        ASSERT_TRUE(app.waitForLog("started")) << app.log().toStdString();
        EXPECT_EQ(app.signalAndWait(SIGTERM), 143);
    }
    EXPECT_EQ(home.defaults(), ordered_json({{"versionNumber", kVersion}}));
    const auto before = fs::last_write_time(home.defaultsFile());
    {
        Vantrel app(home, {});
        ASSERT_TRUE(app.waitForLog("started"));
        EXPECT_EQ(app.signalAndWait(SIGINT), 130);
    }
    EXPECT_EQ(home.defaults(), ordered_json({{"versionNumber", kVersion}}));
    EXPECT_EQ(fs::last_write_time(home.defaultsFile()), before) << "a second run leaves the file alone";
}

TEST(Program, OpensAFolderAndASecondStartHandsItOver) {
    Home home;
    fs::create_directories(home.root / "c" / "Vantrel");
    std::ofstream(home.defaultsFile()) << ordered_json({{"versionNumber", kVersion}}).dump();
    const auto site = home.root / "p" / "site";
    fs::create_directories(site);
    std::ofstream(site / "vantrel.json") << R"({"projectName":"Shop","type":"vantrel"})";
    const auto other = home.root / "p" / "other";
    fs::create_directories(other);
    std::ofstream(other / "vantrel.json") << R"({"projectName":"Other","type":"vantrel"})";

    Vantrel first(home, {QString::fromStdString(other.string() + "//")});
    ASSERT_TRUE(first.waitForLog("started")) << first.log().toStdString();
    ASSERT_TRUE(waitFor([&] { return home.defaults().value("workingDirectory", "") == other.string() + "/"; }))
        << home.defaults().dump();

    Vantrel second(home, {"site"}, home.root / "p");
    EXPECT_EQ(second.waitForExit(), 0) << second.log().toStdString();
    EXPECT_TRUE(waitFor([&] { return home.defaults().value("workingDirectory", "") == site.string() + "/"; }))
        << home.defaults().dump();
    EXPECT_TRUE(waitFor([&] {
        auto settings = json::parseFile(site / "vantrel.json");
        return settings && settings.value->value("convertHtml", ordered_json()) == ordered_json({{"relativePaths", false}});
    }));

    const auto pid = first.pid();
    EXPECT_EQ(first.signalAndWait(SIGTERM), 143);
    EXPECT_NE(::kill(static_cast<pid_t>(pid), 0), 0) << "no process left";
    auto recent = json::parseFile(home.root / "d" / "Vantrel" / "recent-documents.json");
    ASSERT_TRUE(recent);
    EXPECT_EQ(*recent.value, ordered_json({site.string(), other.string()}));
}

TEST(Program, ARefusedSettingsFileShowsTheSheetAndIsLeftAsItWas) {
    // The real checker and loader. A file 100,000 levels deep once crashed the program; a
    // shallower one was rewritten pretty-printed, its size growing with the square of the depth
    // (30,000 levels gave 1.8 GB); the file of the wrong kind was rewritten with a key it never
    // had before its sheet came up. A file past 5,000,000 bytes on disk is refused before a byte
    // of it is read: a valid object padded with blanks was once measured after its migration (a
    // few bytes), accepted and rewritten, and a sparse file of 1 GiB was read whole first.
    const auto nestedIn = [](size_t depth) {
        return R"({"projectName":"P","type":"vantrel","x":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
    };
    const auto paddedTo = [](size_t size) {
        const std::string head = R"({"projectName":"P","type":"vantrel")";
        return head + std::string(size - head.size() - 1, ' ') + "}";
    };
    struct Case {
        std::string name;
        std::string text;
        std::string details;  // in the sheet's text
        std::string logged;   // in the log before the sheet, when not empty
        std::uintmax_t sparseSize = 0;  // when not 0: the text is followed by a hole up to this size
    } cases[] = {
        {"deep", nestedIn(100000), "nesting", "problem with vantrel.json: nesting too deep at line 1, column 552: "
                                               "more than 512 levels of arrays and objects"},
        {"deep enough to pretty-print into megabytes", nestedIn(2000), "nesting",
         "problem with vantrel.json: nesting too deep"},
        {"kind", "{\"projectName\": 5, \"type\": \"vantrel\", \"ignoreDir\": \"build,dist\"}",
         "More details: \"projectName\" must be a text", ""},
        {"padded with blanks to 20,000,000 bytes", paddedTo(20'000'000), "vantrel.json is larger than 5 MB", ""},
        {"sparse, 1 GiB", "", "vantrel.json is larger than 5 MB", "", std::uintmax_t{1} << 30},
    };
    // Whether the file is the one written, untouched: the same inode, size, time and blocks.
    const auto identity = [](const fs::path& file) {
        struct stat st {};
        if (::stat(file.c_str(), &st) != 0) return std::string("(no file)");
        return std::to_string(st.st_ino) + " " + std::to_string(st.st_size) + " " + std::to_string(st.st_blocks) +
               " " + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    };
    for (const auto& c : cases) {
        Home home;
        fs::create_directories(home.root / "c" / "Vantrel");
        std::ofstream(home.defaultsFile()) << ordered_json({{"versionNumber", kVersion}}).dump();
        const auto site = home.root / "p" / "site";
        fs::create_directories(site);
        std::ofstream(site / "vantrel.json", std::ios::binary) << c.text;
        if (c.sparseSize) fs::resize_file(site / "vantrel.json", c.sparseSize);
        const std::string written = identity(site / "vantrel.json");

        // Offscreen, no one can answer the sheet: its title and text go to standard error, line
        // breaks kept, and the program ends with status 1 instead of waiting forever.
        Vantrel app(home, {QString::fromStdString(site.string())});
        EXPECT_EQ(app.waitForExit(30000), 1) << c.name << "\n" << app.log().toStdString();
        const std::string raw = app.log().toStdString();
        EXPECT_NE(raw.find("[error] sheet: There is a problem with your vantrel.json: Please check "), std::string::npos)
            << raw;
        const std::string log = plainLog(raw);
        ASSERT_NE(log.find("sheet: There is a problem with your vantrel.json"), std::string::npos) << c.name << "\n" << log;
        const std::string sheet = log.substr(log.find("sheet: There is a problem"));
        EXPECT_NE(sheet.find("Vantrel will now close.\n\nMore details: "), std::string::npos) << c.name << ": " << sheet;
        const std::string details = sheet.substr(sheet.find("More details: "));
        EXPECT_NE(details.substr(0, details.find('\n')).find(c.details), std::string::npos) << c.name << ": " << sheet;
        if (!c.logged.empty()) EXPECT_LT(log.find(c.logged), log.find("sheet: ")) << c.name << ": " << log;
        EXPECT_EQ(log.find("preview at "), std::string::npos) << c.name;
        EXPECT_EQ(identity(site / "vantrel.json"), written) << c.name;
        if (c.sparseSize) continue;
        std::ifstream in(site / "vantrel.json", std::ios::binary);
        const std::string after{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_TRUE(after == c.text) << c.name << ": the file is now " << after.size() << " bytes";
    }
}

TEST(Program, ASettingsFileUnderTheLimitOnDiskOpensWhateverItsMigratedSize) {
    // 400,000 keys in 4.7 MB: pretty-printed by its migration the text grows past 7 MB, and it
    // was once refused as larger than 5 MB for that. It opens and is migrated as any other, and
    // its migration is written on one line, so that it opens again.
    Home home;
    writeDefaults(home);
    const auto site = home.root / "p" / "site";
    fs::create_directories(site);
    std::string text = R"({"projectName":"Many","type":"vantrel")";
    for (int i = 0; i < 400000; ++i) text += ",\"k" + std::to_string(i) + "\":0";
    text += "}";
    ASSERT_GT(text.size(), 4'600'000u);
    ASSERT_LT(text.size(), 5'000'000u);
    std::ofstream(site / "vantrel.json", std::ios::binary) << text;

    for (const char* run : {"first", "second"}) {
        Vantrel app(home, {QString::fromStdString(site.string())});
        ASSERT_TRUE(app.waitForLog("preview at ", 60000)) << run << ": " << app.log().toStdString();
        // Its first pass and its settings of 400,000 keys keep the program busy for seconds, and
        // many more under a loaded machine: the quit is given as long as the start.
        EXPECT_EQ(app.signalAndWait(SIGTERM, 60000), 143);
        EXPECT_EQ(app.log().toStdString().find("sheet: "), std::string::npos) << run << ": " << app.log().toStdString();
        const auto settings = json::parseFile(site / "vantrel.json");
        ASSERT_TRUE(settings);
        EXPECT_EQ(settings.value->value("convertHtml", ordered_json()), ordered_json({{"relativePaths", false}}));
        EXPECT_EQ(settings.value->value("k399999", ordered_json()), 0);
        EXPECT_LE(fs::file_size(site / "vantrel.json"), 5'000'000u) << run;
    }
}
