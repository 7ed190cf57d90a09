// The locale a tool's child gets: a UTF-8 LC_CTYPE when the environment it starts from gives none
// (nothing set, C, POSIX, a locale that is not installed), every other category as it was.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/ChildSetup.h"
#include "tools/ChildLocale.h"

using namespace vantrel;

namespace {

std::vector<std::string> localeLinesFor(const std::map<std::string, std::string>& environment) {
    ChildOptions options;
    options.inheritEnvironment = false;
    options.environment = environment;
    options.environment["PATH"] = "/bin";
    childLocale::useUtf8(options);
    std::vector<std::string> lines;
    for (const auto& line : childSetup::environmentLines(options.environment, options.addEnvironment, options.removeEnvironment))
        if (line.rfind("PATH=", 0) != 0) lines.push_back(line);
    return lines;
}

}  // namespace

TEST(ChildLocale, AChildWithoutAUtf8CharacterSetGetsOneAndKeepsTheRest) {
    ASSERT_TRUE(childLocale::isUtf8Locale("C.UTF-8"));
    ASSERT_TRUE(childLocale::isUtf8Locale("de_DE.UTF-8"));
    const struct {
        std::map<std::string, std::string> from;
        std::vector<std::string> child;
    } cases[] = {
        {{}, {"LC_CTYPE=C.UTF-8"}},
        {{{"LANG", "POSIX"}}, {"LANG=POSIX", "LC_CTYPE=C.UTF-8"}},
        {{{"LANG", "xx_YY.UTF-8"}}, {"LANG=xx_YY.UTF-8", "LC_CTYPE=C.UTF-8"}},
        {{{"LANG", "de_DE.UTF-8"}, {"LC_CTYPE", "C"}}, {"LANG=de_DE.UTF-8", "LC_CTYPE=C.UTF-8"}},
        // LC_ALL overrules the others: its locale goes to each of them by name.
        {{{"LC_ALL", "C"}}, {"LANG=C", "LC_CTYPE=C.UTF-8"}},
        {{{"LC_ALL", "POSIX"}, {"LC_NUMERIC", "de_DE.UTF-8"}, {"LANG", "fr_FR.UTF-8"}},
         {"LANG=POSIX", "LC_CTYPE=C.UTF-8", "LC_NUMERIC=POSIX"}},
        // A UTF-8 character set is left alone, whatever the other categories say.
        {{{"LANG", "de_DE.UTF-8"}}, {"LANG=de_DE.UTF-8"}},
        {{{"LC_ALL", "C.UTF-8"}, {"LANG", "C"}}, {"LANG=C", "LC_ALL=C.UTF-8"}},
        {{{"LANG", "C"}, {"LC_CTYPE", "tr_TR.UTF-8"}}, {"LANG=C", "LC_CTYPE=tr_TR.UTF-8"}},
    };
    for (const auto& c : cases) {
        std::string from;
        for (const auto& [name, value] : c.from) from += name + "=" + value + " ";
        SCOPED_TRACE(from);
        EXPECT_EQ(localeLinesFor(c.from), c.child);
    }
}
