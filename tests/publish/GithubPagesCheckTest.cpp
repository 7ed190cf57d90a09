// The GitHub Pages settings check: a ".githubsettings" that does not parse becomes an issue
// that says where, without quoting the file (it holds the password).
#include <gtest/gtest.h>

#include "app/SettingsTestSupport.h"
#include "publish/GithubPagesPreparation.h"
#include "publish/GithubPagesRig.h"

using namespace vantrel;
using namespace vantrel::testing;

// Every case holds the same password, and no piece of it may appear in the issue text.
TEST(GithubPagesCheck, ABrokenFileIsReportedWithoutAByteOfIt) {
    ProjectsFolder temp;
    GithubPagesRig rig;
    const std::string password = "Pq7~Zx";
    struct Case {
        std::string text;
        std::string where;  // the reader's words after "Please check your .githubsettings file: "
    } cases[] = {
        {"{\"username\": \"u\",\n \"password\": Pq7~Zx, \"gitHubPages\": {}}",
         "parse error at line 2, column 14: syntax error while parsing value - invalid literal"},
        {"{\"username\": \"u\", \"password\": \"Pq7~Zx", "parse error at line 1, column 38: syntax error while "
                                                      "parsing value - invalid string: missing closing quote"},
        {"{\"password\": \"Pq7~Zx\t\"}", "parse error at line 1, column 21: syntax error while parsing value - "
                                         "invalid string: control character U+0009 (HT) must be escaped to \\u0009 "
                                         "or \\t"},
        // A password that imitates the end of the reader's message.
        {"{\"password\": \"Pq7'; expected Zx\n\"}", "parse error at line 2, column 0: syntax error while parsing "
                                                   "value - invalid string: control character U+000A (LF) must be "
                                                   "escaped to \\u000A or \\n"},
        {"{\"password\" \"Pq7~Zx\"}", "parse error at line 1, column 20: syntax error while parsing object separator - "
                                      "unexpected string literal; expected ':'"},
    };
    // One preparation object serves all the cases; each case rewrites the same file before the
    // check.
    StagingGithubPagesPreparation pages(rig.config, rig.defaults, rig.store, "https://vantrel.example");
    for (const auto& c : cases) {
        const auto path = temp.path() / ".githubsettings";
        writeText(path, c.text);
        std::vector<CompileResult> issues;
        std::vector<std::string> processed;
        pages.checkGithubPages(path.string(), issues, processed);
        // A file that does not parse gives exactly one issue.
        ASSERT_EQ(issues.size(), 1u) << c.text;
        EXPECT_EQ(issues[0].exception, "Please check your .githubsettings file: " + c.where) << c.text;
        for (const auto& piece : {"Pq7", "Zx", "~"})
            EXPECT_EQ(issues[0].exception.find(piece), std::string::npos) << piece << " in " << issues[0].exception;
        // The issue's type groups it under GitHub Pages.
        EXPECT_EQ(issues[0].type, "GitHub Pages");
        // The broken file is still listed as processed.
        EXPECT_EQ(processed, std::vector<std::string>{path.string()});
    }
}
