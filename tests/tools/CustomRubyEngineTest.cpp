#include <gtest/gtest.h>

#include <sys/stat.h>

#include "EngineTestSupport.h"
#include "tools/CustomRubyEngine.h"

using namespace vantrel;
using namespace vantrel::testing;

// A home whose login profile prints a banner and puts a fake Ruby and gem first on the path;
// the fake gem prints $FAKE_GEM_HOME (default "/g h") and a padded gem path.
class CustomRubyEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        home = makeWorkFolder();
        fake = home / "fake bin";
        writeProgram(fake / "ruby", "#!/bin/sh\nexit 0\n");
        writeProgram(fake / "gem",
                     "#!/bin/sh\ncase \"$2\" in GEM_HOME) printf '%s\\n' \"${FAKE_GEM_HOME-/g h}\";; "
                     "GEM_PATH) echo '  /g p  ';; esac\n");
        writeFile(home / ".profile", "echo 'Welcome, banner'\nPATH=\"" + fake.string() + ":$PATH\"\nexport PATH\n");
    }
    void TearDown() override { fs::remove_all(home); }
    fs::path home, fake;
};

TEST_F(CustomRubyEngineTest, ReadsTheLoginShell) {
    ScopedEnvironment env{{"HOME", home.string()}, {"FAKE_GEM_HOME", std::nullopt}};
    EXPECT_EQ(CustomRubyEngine().details(""), (fake / "ruby").string() + "|/g h|/g p");
}

TEST_F(CustomRubyEngineTest, AnEmptyGemHomeIsTheErrorMarker) {
    ScopedEnvironment env{{"HOME", home.string()}, {"FAKE_GEM_HOME", ""}};
    EXPECT_EQ(CustomRubyEngine().details(""), "vantrel-custom-ruby-error");
}
