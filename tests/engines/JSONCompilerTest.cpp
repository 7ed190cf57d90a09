/*
 * Runs JSONCompiler::compile on real files and on broken setups. Valid JSON gives empty output and
 * an empty exception. Bad and missing files give an exception, and a long error must come back as
 * one line without the secret value. Any unusable system Ruby is refused before anything starts,
 * and a hung check is stopped at the compiler's timeout.
 */
#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "tools/JSONCompiler.h"

using namespace vantrel;
using namespace vantrel::testing;

TEST(JSONCompiler, ChecksFilesWithTheRunner) {
    auto work = makeWorkFolder();
    writeFile(work / "good.json", R"({"a": [1, 2]})");
    writeFile(work / "bad.json", R"({"a":})");
    // The error sits on the last line, after the 100-character password line, which the report
    // must not carry.
    writeFile(work / "long.json", "{\n  \"a\": 1,\n  \"password\": \"" + std::string(100, 's') + "\",\n  \"b\": }\n");

    auto good = JSONCompiler().compile((work / "good.json").string());
    EXPECT_EQ(good.exception, "");
    EXPECT_EQ(good.output, "");

    auto bad = JSONCompiler().compile((work / "bad.json").string());
    EXPECT_FALSE(bad.exception.empty());
    EXPECT_NE(bad.exception.find("(line 1)"), std::string::npos) << bad.exception;

    // The library's excerpt is the rest of the file: it is cut to one short line.
    auto longer = JSONCompiler().compile((work / "long.json").string());
    EXPECT_FALSE(longer.exception.empty());
    EXPECT_EQ(longer.exception.find("password"), std::string::npos) << longer.exception;
    // The first newline must be the last character, so the message is exactly one line ending in a
    // newline; a message with no newline fails too.
    EXPECT_EQ(longer.exception.find('\n'), longer.exception.size() - 1);

    EXPECT_FALSE(JSONCompiler().compile((work / "missing.json").string()).exception.empty());
    fs::remove_all(work);
}

TEST(JSONCompiler, RefusesToRunWithoutSystemRuby) {
    auto work = makeWorkFolder();
    const fs::path log = work / "log";
    // Missing, a folder, and a Ruby that is there but not executable.
    fs::copy_file(fakeRuby(), work / "ruby");
    // Read and write for the owner only, so the copy exists but cannot be run.
    fs::permissions(work / "ruby", fs::perms::owner_read | fs::perms::owner_write);
    for (std::string ruby : {std::string("/nonexistent"), std::string("/etc"), (work / "ruby").string()}) {
        ScopedEnvironment env{{"VANTREL_SYSTEM_RUBY", ruby}, {"FAKE_RUBY_LOG", log.string()}};
        EXPECT_EQ(JSONCompiler().compile("/x.json").exception, "You need System Ruby at /usr/bin/ruby to run Vantrel");
    }
    EXPECT_FALSE(fs::exists(log));  // nothing ran
    fs::remove_all(work);
}

TEST(JSONCompiler, AHungCheckIsKilledAtItsTimeLimit) {
    auto work = makeWorkFolder();
    // exec replaces the shell with a 30-second sleep, so the timeout, not the script, ends the
    // run.
    writeFile(work / "ruby", "#!/bin/sh\nexec sleep 30\n");
    fs::permissions(work / "ruby", fs::perms::owner_all);
    writeFile(work / "a.json", "{}");
    ScopedEnvironment env{{"VANTREL_SYSTEM_RUBY", (work / "ruby").string()}};
    JSONCompiler compiler;
    compiler.timeout = std::chrono::milliseconds(200);
    compiler.compile((work / "a.json").string());
    EXPECT_TRUE(compiler.timedOut);
    fs::remove_all(work);
}
