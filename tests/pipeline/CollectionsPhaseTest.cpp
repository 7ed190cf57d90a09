// The collections step of a build pass: which collection folders get touched, the runner's
// results in the report, the store loaded into the settings in one swap, the refresh, and the
// issue list that the hub keeps from the reports.
#include <sys/stat.h>

#include <set>

#include "WatcherTestSupport.h"
#include "app/FakeHubHost.h"
#include "tools/CollectionEngine.h"
#include "pipeline/ReportLines.h"

namespace vantrel::test {
namespace {

std::int64_t mtimeNs(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return -1;
    return std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// Sets a file's modification time to 2001.
void makeOld(const std::string& path) {
    const struct timespec times[2] = {{0, UTIME_OMIT}, {978307200, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

constexpr std::int64_t kOld = 978307200LL * 1000000000;

ordered_json entry(const std::string& title) { return {{"title", title}, {"published", true}}; }

class CollectionsPhase : public WatcherFixture {
protected:
    // The runner double writes this store, or removes it when null.
    void runnerWrites(ordered_json store) {
        collectionsRunner = [store = std::move(store)](const std::string& r) {
            if (store.is_null()) {
                std::filesystem::remove(r + "collections/.cache/indexed.json");
            } else {
                std::filesystem::create_directories(r + "collections/.cache");
                std::ofstream(r + "collections/.cache/indexed.json") << store.dump();
            }
            return std::vector<CompileResult>{};
        };
    }
    ordered_json collection() { return *config.snapshot()->collection; }
    ordered_json store() { return *config.snapshot()->collectionStore; }
};

// The start-up pass of a project with a templates folder, two ignored folders, collection
// files dated 2001 of which only the first is in the processed list, and a runner that writes
// a store of two collections; the collection map starts with what an earlier project left.
class StartupCollectionsPass : public CollectionsPhase {
protected:
    void runStartupPass() {
        config.update([](ConfigValues& v) {
            v.templateDirectory = "views";
            v.ignoreDirs = {"node_modules", "old"};
            // What a project opened earlier left behind: a full pass starts from nothing.
            v.collection =
                std::make_shared<const ordered_json>(ordered_json{{"/collections/gone/x.md", entry("Gone")}});
        });
        seen = write("collections/blog/a.md", "---\ntitle: A\n---\n");
        unseen = write("collections/events/b.md", "---\ntitle: B\n---\n");
        unseenHaml = write("collections/events/c.haml", "%p c");
        notContent = write("collections/events/notes.txt", "n");
        write("collections/.cache/processed.json", R"({"/collections/blog/a.md": 1})");
        for (const auto& f : {seen, unseen, unseenHaml, notContent}) makeOld(f);
        runnerWrites(indexed);
        watcher->setupEventListener(config);
        ASSERT_TRUE(finalReports(1));
    }
    const ordered_json indexed = {
        {"blog", {{"collection", {{"/collections/blog/a.md", entry("A")}}}, {"index", ordered_json::object()}}},
        {"events", {{"collection", {{"/collections/events/b.md", entry("B")}}}, {"index", ordered_json::object()}}}};
    std::string seen, unseen, unseenHaml, notContent;
};

TEST_F(StartupCollectionsPass, TouchesOnlyTheContentOfUnseenCollections) {
    ASSERT_NO_FATAL_FAILURE(runStartupPass());
    EXPECT_EQ(mtimeNs(seen), kOld);
    EXPECT_GT(mtimeNs(unseen), kOld);
    EXPECT_GT(mtimeNs(unseenHaml), kOld);
    EXPECT_EQ(mtimeNs(notContent), kOld);
}

TEST_F(StartupCollectionsPass, RunsTheRunnerOnceWithTheTemplatesAndIgnoredFolders) {
    ASSERT_NO_FATAL_FAILURE(runStartupPass());
    ASSERT_EQ(collectionRuns.size(), 1u);
    EXPECT_EQ(collectionRuns[0], (std::vector<std::string>{root, root + "views", "node_modules,old"}));
}

TEST_F(StartupCollectionsPass, LoadsTheStoreInPlaceOfWhatWasThere) {
    ASSERT_NO_FATAL_FAILURE(runStartupPass());
    EXPECT_EQ(store(), indexed);
    EXPECT_EQ(collection(), (ordered_json{{"/collections/blog/a.md", entry("A")},
                                          {"/collections/events/b.md", entry("B")}}));
}

TEST_F(StartupCollectionsPass, RefreshesTheWholePageOnce) {
    ASSERT_NO_FATAL_FAILURE(runStartupPass());
    EXPECT_EQ(seenRefreshes(), std::vector<std::string>{""});
}

// A full pass over a project without a processed list and without a store after the runner,
// the collection map holding what an earlier project left.
class FullPassWithoutProcessedList : public CollectionsPhase {
protected:
    void runFullPass() {
        a = write("collections/blog/a.md", "x");
        cached = write("collections/.cache/old.md", "x");
        makeOld(a);
        makeOld(cached);
        runnerWrites(nullptr);
        config.update([](ConfigValues& v) {
            v.collection =
                std::make_shared<const ordered_json>(ordered_json{{"/collections/gone/x.md", entry("Gone")}});
        });
        watcher->setupEventListener(config);
        ASSERT_TRUE(finalReports(1));
    }
    std::string a, cached;
};

TEST_F(FullPassWithoutProcessedList, TouchesEveryCollectionButNotTheCache) {
    ASSERT_NO_FATAL_FAILURE(runFullPass());
    EXPECT_GT(mtimeNs(a), kOld);
    EXPECT_EQ(mtimeNs(cached), kOld);
}

TEST_F(FullPassWithoutProcessedList, NoStoreLeavesBothMapsEmpty) {
    ASSERT_NO_FATAL_FAILURE(runFullPass());
    // No store after a full pass: the maps are empty.
    EXPECT_EQ(collection(), ordered_json::object());
    EXPECT_EQ(store(), ordered_json::object());
}

// Watching a project whose start-up store holds one blog entry; then a pass in the blog
// collection with a known, a new and a hidden collection's files dated 2001, after which the
// runner writes a store with a second blog entry and a new collection.
class PassInACollection : public CollectionsPhase {
protected:
    void runPassInBlog() {
        runnerWrites({{"blog", {{"collection", {{"/collections/blog/a.md", entry("A")}}}}}});
        startWatching();
        known = write("collections/blog/b.md", "x");
        fresh = write("collections/events/e.md", "x");
        hidden = write("collections/.drafts/d.md", "x");
        for (const auto& f : {known, fresh, hidden}) makeOld(f);
        runnerWrites({{"blog", {{"collection", {{"/collections/blog/b.md", entry("B")}}}}},
                      {"events", {{"collection", {{"/collections/events/e.md", entry("E")}}}}}});
        stream().inject({{root + "collections/blog", 0}});
        ASSERT_TRUE(finalReports(1));
    }
    std::string known, fresh, hidden;
};

TEST_F(PassInACollection, TouchesOnlyNewCollections) {
    ASSERT_NO_FATAL_FAILURE(runPassInBlog());
    EXPECT_EQ(mtimeNs(known), kOld);
    EXPECT_GT(mtimeNs(fresh), kOld);
    EXPECT_EQ(mtimeNs(hidden), kOld);
}

TEST_F(PassInACollection, AddsToTheEntries) {
    ASSERT_NO_FATAL_FAILURE(runPassInBlog());
    // Not a full pass: earlier entries stay, new ones are added.
    EXPECT_EQ(collection(), (ordered_json{{"/collections/blog/a.md", entry("A")},
                                          {"/collections/blog/b.md", entry("B")},
                                          {"/collections/events/e.md", entry("E")}}));
    EXPECT_EQ(store().size(), 2u);
}

TEST_F(PassInACollection, AStoreThatWentMissingLeavesBothMapsAsTheyAre) {
    ASSERT_NO_FATAL_FAILURE(runPassInBlog());
    auto before = config.snapshot();
    runnerWrites(nullptr);
    reset();
    stream().inject({{root + "collections/events", 0}});
    ASSERT_TRUE(finalReports(1));
    EXPECT_EQ(collection(), *before->collection);
    EXPECT_EQ(store(), *before->collectionStore);
}

TEST_F(PassInACollection, APassElsewhereDoesNotRunTheCollections) {
    ASSERT_NO_FATAL_FAILURE(runPassInBlog());
    reset();
    collectionRuns.clear();
    stream().inject({{root + "css", 0}});
    ASSERT_TRUE(finalReports(1));
    EXPECT_TRUE(collectionRuns.empty());
}

// A pass in a collection whose runner reports one broken and one good entry.
class CollectionRunnerResults : public CollectionsPhase {
protected:
    void runPass() {
        startWatching();
        collectionsRunner = [](const std::string&) {
            CompileResult bad;
            bad.filePath = "/p/collections/blog/bad.md";
            bad.exception = "(<unknown>): did not find expected key";
            CompileResult good;
            good.filePath = "/p/collections/blog/good.md";
            good.output = "ok";
            return std::vector<CompileResult>{bad, good};
        };
        stream().inject({{root + "collections/blog", 0}});
        ASSERT_TRUE(finalReports(1));
    }
};

TEST_F(CollectionRunnerResults, FailuresAreCollectionIssues) {
    ASSERT_NO_FATAL_FAILURE(runPass());
    const auto& report = reports.back();
    EXPECT_EQ(report.status, "500");
    ASSERT_EQ(report.compileErrors.size(), 1u);
    EXPECT_EQ(report.compileErrors[0].type, kResultCollection);
    EXPECT_EQ(report.compileErrors[0].filePath, "/p/collections/blog/bad.md");
}

TEST_F(CollectionRunnerResults, SuccessesAreProcessed) {
    ASSERT_NO_FATAL_FAILURE(runPass());
    const auto& report = reports.back();
    EXPECT_NE(std::find(report.processedPaths.begin(), report.processedPaths.end(), "/p/collections/blog/good.md"),
              report.processedPaths.end());
}

// The real runner over a real blog, its reports merged by the real hub: a save that starts two
// passes lists its broken entry once; two broken entries are two issues; a mended entry, and
// then a removed one, leave the list.
TEST_F(CollectionsPhase, TheHubListsEachBrokenEntryOnce) {
    collectionsRunner = [](const std::string& r) { return CollectionEngine().run(r, r + "templates", ""); };
    const std::string blog = root + "collections/blog";
    const std::string good = "---\ntitle: Fine\npublished: true\n---\nText\n";
    const std::string broken = "---\ntitle: [broken\n---\nText\n";
    write("collections/blog/a.md", good);
    write("collections/blog/b.md", good);
    write("collections/blog/c.md", good);
    test::FakeHubHost host;
    StatusHub hub(host);
    // Hands the recorded reports to the hub; the listed issues as file and message.
    auto listed = [&] {
        for (auto& r : reports) hub.update(std::move(r));
        reset();
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& i : hub.compileErrors()) out.emplace_back(i.filePath, i.exception);
        return out;
    };
    watcher->setupEventListener(config);
    ASSERT_TRUE(finalReports(1));
    EXPECT_TRUE(listed().empty());

    // Each save is seen twice, as when a save reaches the stream in two batches, the second
    // after the first one's pass (asked for while it ran, they would be taken together).
    auto save = [&](const std::string& name, const std::optional<std::string>& text) {
        if (text) write("collections/blog/" + name, *text);
        else std::filesystem::remove(blog + "/" + name);
        stream().inject({{blog, 0}});
        if (!finalReports(1)) return false;
        stream().inject({{blog, 0}});
        return finalReports(2);
    };
    ASSERT_TRUE(save("a.md", broken));
    auto one = listed();
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].first, blog + "/a.md");
    EXPECT_FALSE(one[0].second.empty());

    ASSERT_TRUE(save("b.md", broken));
    auto two = listed();
    ASSERT_EQ(two.size(), 2u);
    std::set<std::string> files;
    for (const auto& [file, message] : two) files.insert(file);
    EXPECT_EQ(files, (std::set<std::string>{blog + "/a.md", blog + "/b.md"}));

    ASSERT_TRUE(save("a.md", good));
    auto mended = listed();
    ASSERT_EQ(mended.size(), 1u);
    EXPECT_EQ(mended[0].first, blog + "/b.md");

    ASSERT_TRUE(save("b.md", std::nullopt));
    EXPECT_TRUE(listed().empty());
}

TEST(ProjectWatcherStatic, IssueLogLineKeepsTheMessagesLineBreaksOnly) {
    // A parser's caret line points into the line above it: the log keeps the breaks (and writes
    // the text as one indented entry); a file name stays on its line.
    CompileResult issue;
    issue.type = "collection";
    issue.filePath = "/p/a\nb.md";
    issue.exception = "Parse error on line 1:\n{\"a\": }\n------^";
    EXPECT_EQ(reportLines::issueLogLine(issue), "issue (collection) /p/a b.md: Parse error on line 1:\n{\"a\": }\n------^");
}

TEST(ProjectWatcherStatic, IssueLogLineCutsALongMessageAndNamesAnUntypedIssueAnError) {
    CompileResult issue;
    issue.filePath = "/p/a.md";
    issue.exception = std::string(299, 'x') + "é and more";
    auto line = reportLines::issueLogLine(issue);
    EXPECT_EQ(line, "issue (error) /p/a.md: " + std::string(299, 'x') + "…");
}

}  // namespace
}  // namespace vantrel::test
