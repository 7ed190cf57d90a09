/*
 * Checks the JSON check on files in a fresh folder: a valid file gives no exception and no output,
 * an invalid one gives an exception that names its line and is cut to one short line, and a
 * missing file fails. It also checks that a System Ruby that is missing, a folder or not
 * executable is refused before anything runs, and that a check running past its time limit is
 * stopped and flagged.
 */
#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "tools/JSONCompiler.h"

using namespace vantrel;
using namespace vantrel::testing;

// Checks with the real runner on files in a fresh folder.
class JSONCompilerTest : public ::testing::Test {
protected:
    void SetUp() override { work = makeWorkFolder(); }
    void TearDown() override { fs::remove_all(work); }
    // Writes the text under the given name and checks it with a new compiler, so no state carries
    // over between checks.
    CompileResult check(const std::string& name, const std::string& text) {
        writeFile(work / name, text);
        return JSONCompiler().compile((work / name).string());
    }
    fs::path work;
};

TEST_F(JSONCompilerTest, AValidFilePasses) {
    auto good = check("good.json", R"({"a": [1, 2]})");
    EXPECT_EQ(good.exception, "");
    EXPECT_EQ(good.output, "");
}

TEST_F(JSONCompilerTest, AnInvalidFileFailsWithItsLine) {
    auto bad = check("bad.json", R"({"a":})");
    EXPECT_FALSE(bad.exception.empty());
    EXPECT_NE(bad.exception.find("(line 1)"), std::string::npos) << bad.exception;
}

TEST_F(JSONCompilerTest, TheLibrarysExcerptIsCutToOneShortLine) {
    // The library's excerpt is the rest of the file: it is cut to one short line.
    auto longer =
        check("long.json", "{\n  \"a\": 1,\n  \"password\": \"" + std::string(100, 's') + "\",\n  \"b\": }\n");
    EXPECT_FALSE(longer.exception.empty());
    EXPECT_EQ(longer.exception.find("password"), std::string::npos) << longer.exception;
    // The only line break is the last character, so the message is one line.
    EXPECT_EQ(longer.exception.find('\n'), longer.exception.size() - 1);
}

TEST_F(JSONCompilerTest, AMissingFileFails) {
    EXPECT_FALSE(JSONCompiler().compile((work / "missing.json").string()).exception.empty());
}

TEST(JSONCompiler, RefusesToRunWithoutSystemRuby) {
    auto work = makeWorkFolder();
    const fs::path log = work / "log";
    // Missing, a folder, and a Ruby that is there but not executable.
    fs::copy_file(fakeRuby(), work / "ruby");
    // Read and write for the owner only, so the file exists but cannot be run.
    fs::permissions(work / "ruby", fs::perms::owner_read | fs::perms::owner_write);
    // The three cases: a path that does not exist, a folder, and the non-executable file.
    for (std::string ruby : {std::string("/nonexistent"), std::string("/etc"), (work / "ruby").string()}) {
        ScopedEnvironment env{{"VANTREL_SYSTEM_RUBY", ruby}, {"FAKE_RUBY_LOG", log.string()}};
        EXPECT_EQ(JSONCompiler().compile("/x.json").exception, "You need System Ruby at /usr/bin/ruby to run Vantrel");
    }
    // The fake Ruby would write the log if it ever ran.
    EXPECT_FALSE(fs::exists(log));  // nothing ran
    fs::remove_all(work);
}

TEST(JSONCompiler, AHungCheckIsKilledAtItsTimeLimit) {
    auto work = makeWorkFolder();
    // A Ruby that sleeps for 30 seconds, so only the time limit can end the check.
    writeFile(work / "ruby", "#!/bin/sh\nexec sleep 30\n");
    fs::permissions(work / "ruby", fs::perms::owner_all);
    writeFile(work / "a.json", "{}");
    ScopedEnvironment env{{"VANTREL_SYSTEM_RUBY", (work / "ruby").string()}};
    JSONCompiler compiler;
    // 200 milliseconds, far below the sleep, so timedOut must be set.
    compiler.timeout = std::chrono::milliseconds(200);
    compiler.compile((work / "a.json").string());
    EXPECT_TRUE(compiler.timedOut);
    fs::remove_all(work);
}
