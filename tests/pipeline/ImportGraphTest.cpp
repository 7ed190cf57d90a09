// The import-dependency table: resolving import names on disk, updating the table for one source,
// flattening it to the top-level sources (chains, diamonds, cycles), one importer chain, imports
// versus sources, and the Sass load paths.
#include <gtest/gtest.h>

#include <set>

#include "WatcherTestSupport.h"
#include "core/Config.h"
#include "platform/http/HttpTestSupport.h"
#include "pipeline/ProjectWatcher.h"
#include "pipeline/ImportGraph.h"

namespace vantrel::test {
namespace {

using Table = DependentTable;
using Edge = std::pair<std::string, std::string>;  // target, watch

// Each edge is keyed by dependencyKey(target, watch), and every record gets the same type; a
// repeated edge overwrites the earlier record with the same key.
Table tableOf(const std::vector<Edge>& edges, const std::string& type = "scss") {
    Table table;
    for (const auto& [target, watch] : edges)
        table[importGraph::dependencyKey(target, watch)] = Dependent{target, watch, type};
    return table;
}

// Reduces a table to a set of (target, watch) pairs, so comparisons ignore order. On the way it
// checks each key is target + "|" + watch, for example "/p/a.scss|/p/_b.scss".
std::set<Edge> edgesOf(const Table& table) {
    std::set<Edge> out;
    for (const auto& [key, r] : table) {
        EXPECT_EQ(key, r.target + "|" + r.watch);
        out.insert({r.target, r.watch});
    }
    return out;
}

// A glob engine that answers every pattern with the same reply text and keeps each pattern it was
// asked about; the first argument is ignored.
struct Recorded : GlobExpander {
    std::string reply;
    std::vector<std::string> patterns;
    std::string run(const std::string&, const std::string& pattern) override {
        patterns.push_back(pattern);
        return reply;
    }
};

TEST(ImportGraph, FindActualImportTriesNamesInOrder) {
    struct Case {
        const char* name;
        std::vector<std::string> files;    // relative; a name ending in "/" is a folder
        std::string candidate, ext, excluding, expected;  // relative to the folder ("" stays "")
    };
    const std::vector<Case> cases = {
        {"only the scss partial", {"css/base/_grid.scss"}, "css/base/grid", "scss", "css/main.scss",
         "css/base/_grid.scss"},
        {".sass before .scss", {"css/base/_grid.scss", "css/base/grid.sass"}, "css/base/grid", "scss",
         "css/main.scss", "css/base/grid.sass"},
        {"sass partial before plain scss", {"css/_g.sass", "css/g.scss"}, "css/g", "sass", "css/m.sass",
         "css/_g.sass"},
        {"extension in any letter case", {"css/_g.scss"}, "css/g", "SCSS", "css/m.SCSS", "css/_g.scss"},
        {"the name as written", {"css/g.css"}, "css/g.css", "scss", "css/m.scss", "css/g.css"},
        {"a bare partial without extension", {"css/_g"}, "css/g", "scss", "css/m.scss", "css/_g"},
        {"less: name.less first", {"l/mixins.less", "l/_mixins.less", "l/_mixins"}, "l/mixins", "less", "l/s.less",
         "l/mixins.less"},
        {"less: then the partial", {"l/_mixins.less", "l/_mixins"}, "l/mixins", "less", "l/s.less",
         "l/_mixins.less"},
        {"less: then the bare partial", {"l/_mixins"}, "l/mixins", "less", "l/s.less", "l/_mixins"},
        {"its own file is skipped", {"css/_self.scss"}, "css/self", "scss", "css/_self.scss", ""},
        {"its own file by full name is taken", {"css/_self.scss"}, "css/_self.scss", "scss", "css/_self.scss",
         "css/_self.scss"},
        {"a folder is no file in the first step", {"css/base/"}, "css/base", "less", "css/s.less", ""},
        {"later steps take folders", {"css/vendor.scss/"}, "css/vendor", "scss", "css/s.scss", "css/vendor.scss"},
        {"letter case counts on disk", {"css/_grid.scss"}, "css/Grid", "scss", "css/s.scss", ""},
        {"nothing there", {}, "css/none", "scss", "css/s.scss", ""},
    };
    // Each case gets a fresh folder, so files from one case cannot satisfy another. The candidate,
    // the excluded file and the expected path are all prefixed with the folder path.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string p = folder.path().string() + "/";
        for (const auto& f : c.files) {
            // A trailing "/" makes a real folder; any other entry becomes a file containing "x".
            if (f.ends_with("/")) std::filesystem::create_directories(p + f);
            else folder.write(f, "x");
        }
        // For example, in "its own file is skipped" the name css/self resolves to css/_self.scss,
        // which is the excluded file, so the result is "". Given in full as css/_self.scss, the
        // same file is returned.
        EXPECT_EQ(importGraph::findActualImport(p + c.candidate, c.ext, p + c.excluding),
                  c.expected.empty() ? "" : p + c.expected);
    }
}

class ImportTableUpdate : public ::testing::Test {
protected:
    // Returns the absolute path of the written file, the same form the table records.
    std::string write(const std::string& relative, const std::string& text) {
        return folder.write(relative, text).string();
    }
    // The table is moved in and the updated one returned; the options are an empty JSON object,
    // and globs go through the fixture's Recorded engine.
    Table update(Table table, const std::string& file, const std::string& type) {
        return importGraph::getAddAndRemoveDependentsIn(std::move(table), file, type, settings,
                                                        ordered_json::object(), globs);
    }
    TempFolder folder;
    // p has no trailing slash, so expected paths are built as p + "/css/...".
    std::string p = folder.path().string();
    ConfigValues settings;
    Recorded globs;
};

// From css/site, "../../top" climbs two folders to the project's _top.scss. "missing" resolves to
// nothing and is still recorded, with an empty watch.
TEST_F(ImportTableUpdate, RecordsEachImportClimbingLeadingParentFolders) {
    write("css/shared/_colors.scss", "");
    write("_top.scss", "");
    write("css/site/_near.scss", "");
    const std::string main = write("css/site/main.scss",
                                   "@import \"../shared/colors\";\n@import \"../../top\";\n@import \"near\";\n"
                                   "@import \"missing\";\n");
    const Table table = update({}, main, "scss");
    EXPECT_EQ(edgesOf(table), (std::set<Edge>{{main, p + "/css/shared/_colors.scss"},
                                              {main, p + "/_top.scss"},
                                              {main, p + "/css/site/_near.scss"},
                                              {main, ""}}));
    // The unresolved import's key ends in "|" because its watch is empty.
    EXPECT_TRUE(table.contains(main + "|"));
    for (const auto& [key, r] : table) EXPECT_EQ(r.type, "scss");
}

// Re-updating one source replaces only that source's records, and a record whose import remains is
// kept as it was rather than rebuilt.
TEST_F(ImportTableUpdate, KeepsExistingRecordsAndDropsImportsThatWent) {
    write("css/_a.scss", "");
    write("css/_b.scss", "");
    const std::string main = write("css/main.scss", "@import \"a\";\n@import \"b\";\n");
    const std::string other = write("css/other.scss", "@import \"a\";\n");
    Table table = update({}, main, "scss");
    table = update(std::move(table), other, "scss");
    // The changed type marks this record, so a later check can tell it survived the re-update
    // untouched.
    table[importGraph::dependencyKey(main, p + "/css/_a.scss")].type = "kept";

    // main now imports only "a", so its record for _b.scss must go while other.scss keeps its own.
    write("css/main.scss", "@import \"a\";\n");
    table = update(std::move(table), main, "scss");
    EXPECT_EQ(edgesOf(table), (std::set<Edge>{{main, p + "/css/_a.scss"}, {other, p + "/css/_a.scss"}}));
    EXPECT_EQ(table[importGraph::dependencyKey(main, p + "/css/_a.scss")].type, "kept");

    // A source that can no longer be read loses every record; the others stay.
    std::filesystem::remove(main);
    // Reading fails, so main is treated as importing nothing.
    table = update(std::move(table), main, "scss");
    EXPECT_EQ(edgesOf(table), (std::set<Edge>{{other, p + "/css/_a.scss"}}));
}

TEST_F(ImportTableUpdate, GlobImportsAreExpandedBeforeTheNamesAreRead) {
    write("css/_vars.scss", "");
    write("css/parts/_x.scss", "");
    const std::string main = write("css/s.scss", "@import \"vars\", \"parts/*\";\n");
    // The spaces around the reply show the expanded text is trimmed before it is resolved, and
    // "parts/x.scss" then finds the partial parts/_x.scss.
    globs.reply = " parts/x.scss ";
    const Table table = update({}, main, "scss");
    // Only the pattern containing "*" reaches the engine; "vars" is resolved directly.
    EXPECT_EQ(globs.patterns, std::vector<std::string>{"parts/*"});
    std::set<std::string> watches;
    for (const auto& [key, r] : table) watches.insert(r.watch);
    EXPECT_TRUE(watches.contains(p + "/css/_vars.scss"));
    EXPECT_TRUE(watches.contains(p + "/css/parts/_x.scss"));
}

// After flattening, every watch belongs to a source that nothing imports. Partials that only
// import others vanish as targets. A file importing itself, or a cycle with nothing above it,
// leaves no records.
TEST(ImportGraph, FlatteningPointsEveryImportAtItsTopLevelSources) {
    struct Case {
        const char* name;
        std::vector<Edge> edges;
        std::set<Edge> expected;
    };
    const std::vector<Case> cases = {
        {"a chain and a second source",
         {{"/p/a.scss", "/p/_b.scss"}, {"/p/_b.scss", "/p/_c.scss"}, {"/p/z.scss", "/p/_c.scss"}},
         {{"/p/a.scss", "/p/_b.scss"}, {"/p/a.scss", "/p/_c.scss"}, {"/p/z.scss", "/p/_c.scss"}}},
        {"a cycle below a source",
         {{"/p/main.scss", "/p/_a.scss"}, {"/p/_a.scss", "/p/_b.scss"}, {"/p/_b.scss", "/p/_a.scss"}},
         {{"/p/main.scss", "/p/_a.scss"}, {"/p/main.scss", "/p/_b.scss"}}},
        {"a source that imports itself", {{"/p/x.scss", "/p/x.scss"}}, {}},
        {"a cycle with no source above it", {{"/p/_a.scss", "/p/_b.scss"}, {"/p/_b.scss", "/p/_a.scss"}}, {}},
        {"a diamond",
         {{"/p/a.scss", "/p/_l.scss"}, {"/p/a.scss", "/p/_r.scss"}, {"/p/_l.scss", "/p/_d.scss"},
          {"/p/_r.scss", "/p/_d.scss"}},
         {{"/p/a.scss", "/p/_l.scss"}, {"/p/a.scss", "/p/_r.scss"}, {"/p/a.scss", "/p/_d.scss"}}},
        {"a longer cycle entered from two sources",
         {{"/p/s.scss", "/p/_1.scss"}, {"/p/t.scss", "/p/_3.scss"}, {"/p/_1.scss", "/p/_2.scss"},
          {"/p/_2.scss", "/p/_3.scss"}, {"/p/_3.scss", "/p/_1.scss"}},
         {{"/p/s.scss", "/p/_1.scss"}, {"/p/s.scss", "/p/_2.scss"}, {"/p/s.scss", "/p/_3.scss"},
          {"/p/t.scss", "/p/_1.scss"}, {"/p/t.scss", "/p/_2.scss"}, {"/p/t.scss", "/p/_3.scss"}}},
        {"an unresolved import goes", {{"/p/a.scss", ""}, {"/p/a.scss", "/p/_b.scss"}},
         {{"/p/a.scss", "/p/_b.scss"}}},
        {"importers are found ignoring letter case",
         {{"/p/a.scss", "/p/_b.scss"}, {"/p/_B.scss", "/p/_c.scss"}},
         {{"/p/a.scss", "/p/_b.scss"}, {"/p/a.scss", "/p/_c.scss"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The table is turned into a record list and flattened back into a table; each record
        // keeps its "scss" type.
        const Table flat = importGraph::workOutHierarchy(importGraph::recordsOf(tableOf(c.edges)));
        EXPECT_EQ(edgesOf(flat), c.expected);
        for (const auto& [key, r] : flat) EXPECT_EQ(r.type, "scss");
    }
}

TEST(ImportGraph, FlatteningADeepLadderOfDiamondsVisitsEachImportOnce) {
    // 40 levels of two partials each, every partial importing both of the next level: 2^40 paths
    // from the source to the last level, which a walk of every path would never finish.
    constexpr int kLevels = 40;
    // For example, name(3, 1) is "/p/_3r.scss".
    auto name = [](int level, int side) { return "/p/_" + std::to_string(level) + (side ? "r" : "l") + ".scss"; };
    // The source imports both level-0 partials, and each pair of adjacent levels adds 4 edges: 2 +
    // 39 × 4 = 158 edges.
    std::vector<Edge> edges = {{"/p/top.scss", name(0, 0)}, {"/p/top.scss", name(0, 1)}};
    for (int level = 0; level + 1 < kLevels; ++level)
        for (int from = 0; from < 2; ++from)
            for (int to = 0; to < 2; ++to) edges.push_back({name(level, from), name(level + 1, to)});
    // 40 levels of 2 partials give 80 distinct watches, each pointing once at top.scss, which is
    // what the size check counts.
    const Table flat = importGraph::workOutHierarchy(importGraph::recordsOf(tableOf(edges)));
    ASSERT_EQ(flat.size(), size_t(2 * kLevels));
    for (const auto& [key, r] : flat) EXPECT_EQ(r.target, "/p/top.scss");
}

// _d is reached from a through both _l and _r, and directly from z; a appears only once, ahead of
// z.
TEST(ImportGraph, DigUpRecursiveListsEachTopOnce) {
    const Table table = tableOf({{"/p/a.scss", "/p/_l.scss"}, {"/p/a.scss", "/p/_r.scss"},
                                 {"/p/_l.scss", "/p/_d.scss"}, {"/p/_r.scss", "/p/_d.scss"},
                                 {"/p/z.scss", "/p/_d.scss"}});
    // The record's own watch, _e, is not in the table; only its target is looked up as something
    // imported.
    const auto tops = importGraph::digUpRecursive(Dependent{"/p/_d.scss", "/p/_e.scss", "scss"}, table);
    std::vector<std::string> targets;
    for (const auto& r : tops) targets.push_back(r.target);
    EXPECT_EQ(targets, (std::vector<std::string>{"/p/a.scss", "/p/z.scss"}));

    // A record that nothing imports is its own top.
    const auto alone = importGraph::digUpRecursive(Dependent{"/p/q.scss", "/p/_e.scss", "less"}, table);
    // With no importer, the record itself comes back, type "less" included.
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_EQ(alone[0].target, "/p/q.scss");
    EXPECT_EQ(alone[0].type, "less");
}

// _b is imported both by a and by _c, and _c by _b, so following importers from _c could loop
// between them.
TEST(ImportGraph, DigUpFollowsTheFirstImporterWithoutGoingRoundACycle) {
    const auto list = importGraph::recordsOf(
        tableOf({{"/p/a.scss", "/p/_b.scss"}, {"/p/_b.scss", "/p/_c.scss"}, {"/p/_c.scss", "/p/_b.scss"}}));
    const auto chain = importGraph::digUp(Dependent{"/p/_c.scss", "/p/_x.scss", "scss"}, list);
    // Three entries: the two importer records on the way up, then the top with the starting watch
    // _x.
    ASSERT_EQ(chain.size(), 3u);
    // The first two entries are compared as a set, so the test does not depend on their order.
    std::set<Edge> noted{{chain[0].target, chain[0].watch}, {chain[1].target, chain[1].watch}};
    EXPECT_EQ(noted, (std::set<Edge>{{"/p/_b.scss", "/p/_c.scss"}, {"/p/a.scss", "/p/_b.scss"}}));
    EXPECT_EQ(chain[2].target, "/p/a.scss");
    EXPECT_EQ(chain[2].watch, "/p/_x.scss");

    // A record whose target nothing imports returns just itself.
    const auto top = importGraph::digUp(Dependent{"/p/a.scss", "/p/_b.scss", "scss"}, list);
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0].target, "/p/a.scss");
}

// A file counts as an import if its name starts with "_" or it is a watched file. "/p/C.scss"
// fails because the match is case-sensitive. An underscore in a folder name (/p_d) or mid-name
// (sub_x) does not count.
TEST(ImportGraph, IsImportForPartialsAndImportedFiles) {
    const auto list = importGraph::recordsOf(tableOf({{"/p/a.scss", "/p/c.scss"}}));
    const std::vector<std::pair<std::string, bool>> cases = {
        {"/p/_x.scss", true},  {"/p/c.scss", true},  {"/p/a.scss", false},
        {"/p/C.scss", false},  {"/p_d/a.scss", false}, {"/p/sub_x.scss", false},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(importGraph::isImport(path, list), expected) << path;

    // The watched files as a set answer the same, a bare name included.
    const auto watched = importGraph::watchedFiles(tableOf({{"/p/a.scss", "/p/c.scss"}}));
    // The set from watchedFiles must agree with the record list on every case above.
    for (const auto& [path, expected] : cases) EXPECT_EQ(importGraph::isImport(path, watched), expected) << path;
    // Bare names without a folder are checked too, so the underscore test reads the name itself
    // and needs no leading path.
    for (const auto& [path, expected] : {std::pair{"_x.scss", true}, {"x.scss", false}}) {
        EXPECT_EQ(importGraph::isImport(path, watched), expected) << path;
        EXPECT_EQ(importGraph::isImport(path, list), expected) << path;
    }
}

TEST(ImportGraph, LoadPathsAreTheOutermostSassFolders) {
    // Four sources under /p/css, /p/css/modules, /p/css-old and /p/styles, each with one partial;
    // all records share the given type.
    auto records = [](const std::string& type) {
        return tableOf({{"/p/css/a.scss", "/p/css/_v.scss"},
                        {"/p/css/modules/b.scss", "/p/css/modules/_w.scss"},
                        {"/p/css-old/c.scss", "/p/css-old/_x.scss"},
                        {"/p/styles/d.scss", "/p/styles/_y.scss"}},
                       type);
    };
    struct Case {
        const char* name;
        std::string recordType;
        std::vector<std::string> types, expected;
    };
    // For sass types, "/p/css" also absorbs "/p/css-old", since the prefix test is on plain text.
    // For "less", the order follows the table's keys, where "/p/css-old/…" comes before "/p/css/…"
    // because '-' sorts before '/'.
    const std::vector<Case> cases = {
        {"sass types keep the outermost (plain text prefixes)", "scss", {"sass", "scss"}, {"/p/css", "/p/styles"}},
        {"other types keep every folder, in table order", "less", {"less"},
         {"/p/css-old", "/p/css", "/p/css/modules", "/p/styles"}},
        {"records of another type give nothing", "less", {"sass", "scss"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(importGraph::getLoadPaths(records(c.recordType), c.types), c.expected);
    }
}

// The watcher has no sheet, activity or glob engine of its own; each call here should arrive at
// the test host's recorder.
TEST_F(WatcherFixture, TheWatcherReachesSheetActivityAndGlobsThroughItsHost) {
    watcher->cantChangeModel();
    watcher->updateActivityLog("Compiled css/site.scss");
    EXPECT_EQ(host.sheets, std::vector<std::string>{"'models' folder should not be renamed or removed!"});
    EXPECT_EQ(host.activityLines, std::vector<std::string>{"Compiled css/site.scss"});

    // The table update expands globs with the host's engine: a failed expansion empties the
    // pattern, the other imports stay.
    write("css/_vars.scss", "");
    const std::string main = write("css/s.scss", "@import \"vars\", \"parts/*\";\n");
    // Only the glob pattern reaches the host's engine. The recorder's reply is treated as a failed
    // expansion, while "vars" still resolves.
    const auto table = watcher->getAddAndRemoveDependents({}, main, "scss");
    ASSERT_EQ(host.globs.calls.size(), 1u);
    EXPECT_EQ(host.globs.calls[0].second, "parts/*");
    // root ends in "/", so the key is main, "|", then the absolute path of the partial.
    EXPECT_TRUE(table.contains(main + "|" + root + "css/_vars.scss"));
}

}  // namespace
}  // namespace vantrel::test
