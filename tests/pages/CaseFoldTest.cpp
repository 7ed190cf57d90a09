// The case-insensitive look-up on a case-sensitive file system.
#include <gtest/gtest.h>

#include "TempProject.h"
#include "platform/CaseFold.h"

namespace vantrel {
namespace {

// Each row resolves against one shared tree, so the look-alike names written below compete in
// every case.
TEST(CaseFold, ResolvesExactThenFoldedPerComponentConfinedToBase) {
    testing::TempProject p;
    p.write("Templates/Team.liquid", "t");
    // This name must not answer "team.liquid", which shows that folding compares whole components
    // rather than prefixes.
    p.write("Templates/team.html.liquid", "h");
    p.write("Templates/includes/Nav.liquid", "n");
    // Nav and NAV fold alike, and the row below expects NAV, since 'A' (0x41) sorts before 'a'
    // (0x61) in byte order.
    p.write("Templates/includes/NAV.liquid", "N");
    p.write("Straße/Datei.txt", "s");
    p.write("exact/file", "e");
    p.write("exact/FILE", "E");
    const auto& r = p.root();
    struct Case {
        const char* relative;
        std::optional<std::filesystem::path> expected;
    };
    // An expected nullopt marks a path that must not resolve: one climbing out of the root, an
    // absolute one, a missing name, or a file used as a folder.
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
    // Streaming the relative path names the failing row in the assertion message.
    for (const auto& c : cases) EXPECT_EQ(CaseFold::resolve(r, c.relative), c.expected) << c.relative;
}

}  // namespace
}  // namespace vantrel
