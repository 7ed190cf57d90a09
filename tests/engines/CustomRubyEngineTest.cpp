/*
 * Checks that the custom Ruby engine reads Ruby's path and the gem folders through the login
 * shell. A fake profile prints a banner and puts a folder holding a fake ruby and gem first on
 * PATH. details("") must then give the ruby path, the gem home and the gem path with its spaces
 * trimmed, joined by "|". An empty gem home must give the error string instead.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "EngineTestSupport.h"
#include "tools/CustomRubyEngine.h"

using namespace vantrel;
using namespace vantrel::testing;

namespace {
// Mode 0755 makes the scripts runnable when the shell finds them on PATH.
void writeProgram(const fs::path& path, const std::string& text) {
    writeFile(path, text);
    ::chmod(path.c_str(), 0755);
}
}  // namespace

TEST(CustomRubyEngine, ReadsTheLoginShell) {
    auto home = makeWorkFolder();
    const auto fake = home / "fake bin";
    writeProgram(fake / "ruby", "#!/bin/sh\nexit 0\n");
    // ${FAKE_GEM_HOME-/g h} falls back to "/g h" only when the variable is unset, so an empty
    // value prints an empty line. The folder name and the answers hold spaces on purpose.
    writeProgram(fake / "gem",
                 "#!/bin/sh\ncase \"$2\" in GEM_HOME) printf '%s\\n' \"${FAKE_GEM_HOME-/g h}\";; "
                 "GEM_PATH) echo '  /g p  ';; esac\n");
    // The profile prints a banner before the answers, and puts the fake Ruby first.
    writeFile(home / ".profile", "echo 'Welcome, banner'\nPATH=\"" + fake.string() + ":$PATH\"\nexport PATH\n");

    {
        ScopedEnvironment env{{"HOME", home.string()}, {"FAKE_GEM_HOME", std::nullopt}};
        EXPECT_EQ(CustomRubyEngine().details(""), (fake / "ruby").string() + "|/g h|/g p");
    }
    {
        ScopedEnvironment env{{"HOME", home.string()}, {"FAKE_GEM_HOME", ""}};
        EXPECT_EQ(CustomRubyEngine().details(""), "vantrel-custom-ruby-error");
    }
    fs::remove_all(home);
}
