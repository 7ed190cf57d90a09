// The case-insensitive look-up on a case-sensitive file system.
#include <gtest/gtest.h>

#include "preview/TempProject.h"
#include "platform/CaseFold.h"

namespace vantrel {
namespace {

// The path is resolved from the root one component at a time. An exact name wins; otherwise names
// equal under full case folding are taken, the first in byte order, so NAV beats Nav because 'A' <
// 'a'. "." and empty components are dropped and ".." is applied by name. A path that climbs above
// the root, is absolute, is missing or goes on below a file gives nullopt.
TEST(CaseFold, ResolvesExactThenFoldedPerComponentConfinedToBase) {
    testing::TempProject p;
    p.write("Templates/Team.liquid", "t");
    // team.html.liquid is a near name that must not be matched for team.liquid.
    p.write("Templates/team.html.liquid", "h");
    p.write("Templates/includes/Nav.liquid", "n");
    p.write("Templates/includes/NAV.liquid", "N");
    p.write("Straße/Datei.txt", "s");
    p.write("exact/file", "e");
    p.write("exact/FILE", "E");
    const auto& r = p.root();
    struct Case {
        const char* relative;
        std::optional<std::filesystem::path> expected;
    };
    const Case cases[] = {
        {"exact/FILE", r / "exact/FILE"},                    // exact name wins
        {"exact/File", r / "exact/FILE"},                    // first in byte order ("FILE" < "file")
        {"templates/team.liquid", r / "Templates/Team.liquid"},
        {"templates/includes/nav.liquid", r / "Templates/includes/NAV.liquid"},
        {"STRASSE/datei.txt", r / "Straße/Datei.txt"},       // full folding: ß is ss
        {"straße/DATEI.TXT", r / "Straße/Datei.txt"},
        {"./templates//team.liquid", r / "Templates/Team.liquid"},
        {"templates/../exact/file", r / "exact/file"},
        {"../outside", std::nullopt},
        {"templates/../../x", std::nullopt},
        {"/etc/passwd", std::nullopt},
        {"templates/missing.liquid", std::nullopt},
        {"templates/team.liquid/deeper", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(CaseFold::resolve(r, c.relative), c.expected) << c.relative;
}

// Entries whose names start with a dot are never returned, whether at any depth or reached through
// "..". The project's vantrel.json is refused too, directly or through a link. So is any link
// whose target leaves the root or lands on one of these.
TEST(CaseFold, HiddenEntriesAndLinksThatLeaveTheBaseAreNeverFound) {
    testing::TempProject outside;
    outside.write("page.liquid", "outside");
    testing::TempProject p;
    p.write(".secret.liquid", "s");
    p.write(".private/notes.liquid", "n");
    p.write("templates/real.liquid", "r");
    p.write("vantrel.json", "{}");
    const auto& r = p.root();
    namespace fs = std::filesystem;
    fs::create_symlink(outside.root() / "page.liquid", r / "templates/out.liquid");
    fs::create_symlink(outside.root(), r / "templates/elsewhere");
    fs::create_symlink("../.secret.liquid", r / "templates/hidden.liquid");
    fs::create_symlink("../vantrel.json", r / "templates/settings.liquid");
    // Links that stay inside the root resolve, and the result keeps the link's own path rather
    // than its target.
    fs::create_symlink("real.liquid", r / "templates/alias.liquid");
    // A folder link inside the root is followed, and the result keeps the views spelling.
    fs::create_symlink("templates", r / "views");
    struct Case {
        const char* relative;
        std::optional<std::filesystem::path> expected;
    };
    const Case cases[] = {
        {"templates/../.secret.liquid", std::nullopt},
        {".SECRET.liquid", std::nullopt},
        {".private/notes.liquid", std::nullopt},
        {"templates/../.private/notes.liquid", std::nullopt},
        {"templates/out.liquid", std::nullopt},
        {"templates/OUT.liquid", std::nullopt},
        {"templates/elsewhere/page.liquid", std::nullopt},
        {"templates/hidden.liquid", std::nullopt},
        {"templates/settings.liquid", std::nullopt},
        {"templates/../vantrel.json", std::nullopt},
        {"templates/alias.liquid", r / "templates/alias.liquid"},  // a link that stays inside
        {"templates/ALIAS.liquid", r / "templates/alias.liquid"},
        {"views/real.liquid", r / "views/real.liquid"},
    };
    for (const auto& c : cases) EXPECT_EQ(CaseFold::resolve(r, c.relative), c.expected) << c.relative;
}

}  // namespace
}  // namespace vantrel
