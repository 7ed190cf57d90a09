/*
 * Checks that remembered folder paths become absolute against the working folder, normalized, with
 * one trailing slash, or nothing when empty or not valid UTF-8.
 */
#include <gtest/gtest.h>

#include "app/FolderPath.h"

using namespace vantrel;

TEST(FolderPath, RememberedFolders) {
    struct Case { std::string in; std::optional<std::string> want; };
    // For example "../p/./site/" against "/work" resolves to "/p/site/".
    const Case cases[] = {
        {"/t/p/site//", "/t/p/site/"},  {"/t/p/site", "/t/p/site/"}, {"site", "/work/site/"},
        {"../p/./site/", "/p/site/"},   {"/", "/"},                  {"///", "/"},
        {"", std::nullopt},             {"/t/caf\xE9", std::nullopt}, {"/t/café", "/t/café/"},
    };
    for (const auto& c : cases) EXPECT_EQ(FolderPath::remembered(c.in, "/work"), c.want) << c.in;
    EXPECT_EQ(FolderPath::lastComponent("/t/p/site/"), "site");
    EXPECT_EQ(FolderPath::lastComponent("/"), "");
}
