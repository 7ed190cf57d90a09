/*
 * Drives CollectionEngine against a site folder made fresh for each test. Some tests name the fake
 * Ruby in VANTREL_SYSTEM_RUBY: it answers with FAKE_RUBY_STDOUT and FAKE_RUBY_STDERR and records
 * its arguments in a log folder. Those tests check how the runner's answer becomes CompileResults
 * and which argument vector the runner gets. The other tests leave the variable unset, let the
 * runner really render small collections, and read back the two cache stores, indexed.json and
 * processed.json, under collections/.cache. Fixtures call build() first, so every later run() in a
 * test starts from the stores the first run wrote.
 */
#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "CLocale.h"
#include "core/Json.h"
#include "platform/ToolResources.h"
#include "tools/CollectionEngine.h"
#include "tools/ToolRun.h"

using namespace vantrel;
using namespace vantrel::testing;
using vantrel::test::kCommaLocales;
using vantrel::test::ScopedCLocale;

namespace {

// `work` is a temporary folder removed in TearDown, and `root` sits inside it with a space in its
// name, so paths holding spaces reach the runner.
class CollectionEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        work = makeWorkFolder();
        root = work / "my site";
    }
    void TearDown() override { fs::remove_all(work); }

    // Root is passed with a trailing "/", which the runner's vector drops again; templates are
    // root/templates, and `ignores` goes through as given, empty by default.
    std::vector<CompileResult> run(const std::string& ignores = "") {
        return CollectionEngine().run(root.string() + "/", (root / "templates").string(), ignores);
    }
    // When json::parseFile reports failure, such as for a store not yet written, this gives a null
    // value, so contains() checks on it come out false instead of failing the test outright.
    ordered_json store(const char* name) {
        auto parsed = json::parseFile(root / "collections" / ".cache" / name);
        return parsed ? *parsed.value : ordered_json();
    }

    fs::path work, root;
};

}  // namespace

// In the first case the error for /b.md comes before the success for /a.md. Empty or blank output
// gives no results even with text on standard error, while output that is not JSON becomes one
// "Collections" error carrying that text.
TEST_F(CollectionEngineTest, MapsTheRunnerAnswer) {
    const fs::path log = work / "log";
    struct Case {
        std::string out, err;
        // For a failed result the second string is compared with its exception, for a succeeded
        // one with its output, as the loop below chooses through succeeded().
        std::vector<std::pair<std::string, std::string>> results;  // filePath, exception or "ok" output
    } cases[] = {
        {R"({"successes":{"/a.md":"ok"},"errors":{"/b.md":"bad"}})", "", {{"/b.md", "bad"}, {"/a.md", "ok"}}},
        {"", "boom", {}},
        {"\n\n", "", {}},
        {"oops", "", {{"Collections", "oops"}}},
        {"{\"errors\":{\"/c.md\":\"caf\xE9\"}}", "", {{"/c.md", "caf\xEF\xBF\xBD"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        // Declared inside the loop, so each case's fake answer is undone before the next case sets
        // its own.
        ScopedEnvironment env{{"VANTREL_SYSTEM_RUBY", fakeRuby()}, {"FAKE_RUBY_LOG", log.string()},
                              {"FAKE_RUBY_STDOUT", c.out}, {"FAKE_RUBY_STDERR", c.err}};
        auto results = run();
        ASSERT_EQ(results.size(), c.results.size());
        for (size_t i = 0; i < results.size(); ++i) {
            EXPECT_EQ(results[i].filePath, c.results[i].first);
            EXPECT_EQ(results[i].succeeded() ? results[i].output : results[i].exception, c.results[i].second);
        }
    }
}

TEST_F(CollectionEngineTest, PassesTheRunnerVector) {
    const fs::path log = work / "log";
    {
        ScopedEnvironment env{{"VANTREL_SYSTEM_RUBY", fakeRuby()}, {"FAKE_RUBY_LOG", log.string()},
                              {"FAKE_RUBY_STDOUT", "{}"}, {"FAKE_RUBY_STDERR", ""}};
        run();
    }
    // The vector: root without its "/", the unescaped gems path, "ignore" for no ignores.
    // The load path names only the gem folders that exist; a YAML script that is not shipped is "".
    auto args = recordedArguments(log);
    const auto gems = ToolResources::folder("gems");
    const auto loadPath = rubyLoadPath(gems, {"haml-4.0.5/lib", "tilt-1.3.7/lib", "json_pure-1.8.1/lib",
                                              "rubygems/lib", "kramdown-1.2.0/lib", "vantrel_collections",
                                              "custom-liquid-inheritance/lib", "i18n-0.6.9/lib", "liquid-2.4.1/lib"});
    // The vector is n load-path entries and then eight more; args[n + 4] is not checked here.
    const size_t n = loadPath.size();
    ASSERT_EQ(args.size(), n + 8);
    EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + n), loadPath);
    EXPECT_EQ(args[n], (gems / "vantrel_collections" / "collections_runner.rb").string());
    EXPECT_EQ(args[n + 1], ToolResources::nodeRuntime().string());
    const auto yaml = ToolResources::folder("nodebin") / "vantrel-yaml.js";
    EXPECT_EQ(args[n + 2], fs::exists(yaml) ? yaml.string() : std::string());
    EXPECT_EQ(args[n + 3], root.string());
    EXPECT_EQ(args[n + 5], "debug");
    EXPECT_EQ(args[n + 6], "ignore");
    // One entry's time in seconds: the entry limit, or half the run's when that is lower.
    EXPECT_EQ(args[n + 7], "30");
    // With "." whatever the C library's locale (Ruby's Float() takes no "2,5"); a locale the
    // machine lacks leaves "C".
    for (const char* locale : {"C", kCommaLocales[0], kCommaLocales[1], kCommaLocales[2]}) {
        SCOPED_TRACE(locale);
        ScopedCLocale inLocale(locale);
        // With a run limit of 5000 ms, half of it is 2.5 seconds, below the 30-second entry limit,
        // so "2.5" is expected, written with a dot in every locale tried.
        ScopedEnvironment env{{"VANTREL_SYSTEM_RUBY", fakeRuby()}, {"FAKE_RUBY_LOG", log.string()},
                              {"FAKE_RUBY_STDOUT", "{}"}, {"FAKE_RUBY_STDERR", ""},
                              {"VANTREL_TOOL_TIME_LIMIT_MS", "5000"}};
        // Clears the log so that the arguments read below come from this run alone.
        fs::remove_all(log);
        run();
        args = recordedArguments(log);
        ASSERT_EQ(args.size(), n + 8);
        EXPECT_EQ(args[n + 7], "2.5");
    }
}

namespace {

// A blog of a dated Markdown post and a Liquid page with a non-ASCII name, beside a hidden
// folder and a file that is no entry, after its first run.
class BuiltBlog : public CollectionEngineTest {
protected:
    // The first run must give exactly two results, so neither the file under the hidden folder nor
    // notes.txt counts as an entry.
    void build() {
        writeFile(root / "collections" / "blog" / "2014-03-21-hello.md",
                  "---\ntitle: Hello\npublished: true\ntags: [news]\n---\nSome *text*.\n");
        writeFile(root / "collections" / "blog" / "Über Café.liquid", "---\ntitle: Page\n---\n{{ title }}!\n");
        writeFile(root / "collections" / ".hidden" / "x.md", "x");
        writeFile(root / "collections" / "blog" / "notes.txt", "x");
        first = run();
    }
    std::vector<CompileResult> first;
};

}  // namespace

TEST_F(BuiltBlog, TheFirstRunRendersEveryEntry) {
    build();
    ASSERT_EQ(first.size(), 2u);
    for (const auto& r : first) EXPECT_TRUE(r.succeeded()) << r.filePath << ": " << r.exception;
}

TEST_F(BuiltBlog, TheIndexedStoreHoldsTheEntriesAndTheirIndex) {
    build();
    auto indexed = store("indexed.json");
    // The key drops the date prefix from the file name, while date and year are still taken from
    // it.
    const auto& hello = indexed["blog"]["collection"]["/blog/hello"];
    EXPECT_EQ(hello["slug"], "hello");
    EXPECT_EQ(hello["body"], "<p>Some <em>text</em>.</p>\n");
    EXPECT_EQ(hello["date"], "2014-03-21");
    EXPECT_EQ(hello["year"], "2014");
    EXPECT_EQ(hello["published"], true);
    EXPECT_TRUE(hello["layout"].is_null());
    EXPECT_EQ(indexed["blog"]["index"]["tags"]["news"], ordered_json::array({"/blog/hello"}));
    // "Über Café" becomes the slug "uber-cafe"; with no published flag in its front matter the
    // entry is stored as unpublished.
    const auto& cafe = indexed["blog"]["collection"]["/blog/uber-cafe"];
    EXPECT_EQ(cafe["body"], "Page!\n");
    EXPECT_EQ(cafe["published"], false);
    // The index keyed by the lowered title "page" lists the transliterated slug.
    EXPECT_EQ(indexed["blog"]["index"]["transliterated-title"]["page"], ordered_json::array({"/blog/uber-cafe"}));
}

TEST_F(BuiltBlog, TheProcessedStoreMapsEachFileToItsUrl) {
    build();
    auto processed = store("processed.json");
    // Processed entries are keyed by the file's path below the site root, starting with
    // "/collections/".
    const auto& entry = processed["/collections/blog/2014-03-21-hello.md"];
    EXPECT_EQ(entry["Url"], "/blog/hello");
    EXPECT_EQ(entry["Prefix"], "blog");
    EXPECT_EQ(entry["Meta"]["title"], "Hello");
}

// A second run over unchanged files returns no results at all.
TEST_F(BuiltBlog, NothingChangedNothingIsRenderedAgain) {
    build();
    EXPECT_TRUE(run().empty());
}

TEST_F(BuiltBlog, ABrokenFileIsAnErrorWithItsPathUntilFixed) {
    build();
    const auto broken = root / "collections" / "blog" / "broken.md";
    writeFile(broken, "---\ntitle: [unclosed\n---\nx\n");
    // Two passes show that a failing file is reported again on the next run and is never recorded
    // as processed.
    for (int pass = 0; pass < 2; ++pass) {
        auto results = run();
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].filePath, broken.string());
        EXPECT_NE(results[0].exception.find("Front matter"), std::string::npos);
    }
    EXPECT_FALSE(store("processed.json").contains("/collections/blog/broken.md"));
}

TEST_F(BuiltBlog, ADeletedFileLeavesBothStores) {
    build();
    fs::remove(root / "collections" / "blog" / "Über Café.liquid");
    // A deletion gives no results, yet the file's entry goes from both stores.
    EXPECT_TRUE(run().empty());
    EXPECT_FALSE(store("indexed.json")["blog"]["collection"].contains("/blog/uber-cafe"));
    EXPECT_FALSE(store("processed.json").contains("/collections/blog/Über Café.liquid"));
}

namespace {

// Two entries of one collection with the same slug, after their first run.
class DuplicateSlugs : public CollectionEngineTest {
protected:
    void build() {
        // The folder "Blog" gives the lowercase key prefix "/blog/", so both entries collide on
        // "/blog/same".
        a = root / "collections" / "Blog" / "a.md";
        b = root / "collections" / "Blog" / "b.md";
        writeFile(a, "---\nslug: same\n---\nA\n");
        writeFile(b, "---\nslug: same\n---\nB\n");
        first = run();
    }
    fs::path a, b;
    std::vector<CompileResult> first;
};

}  // namespace

TEST_F(DuplicateSlugs, TheLaterFileIsADuplicateKey) {
    build();
    ASSERT_EQ(first.size(), 2u);
    // b, the later file, is the one reported as a duplicate, and it comes first in the results.
    EXPECT_EQ(first[0].filePath, b.string());
    EXPECT_NE(first[0].exception.find("Duplicate key '/blog/same'"), std::string::npos) << first[0].exception;
}

TEST_F(DuplicateSlugs, ATouchedFileRendersAgain) {
    build();
    // Moves a's write time five seconds ahead so that the engine sees it as changed.
    auto later = fs::last_write_time(a) + std::chrono::seconds(5);
    fs::last_write_time(a, later);
    auto results = run();
    ASSERT_EQ(results.size(), 2u);  // b is still a duplicate, a is rendered again
    EXPECT_EQ(results[1].filePath, a.string());
    EXPECT_EQ(results[1].output, "ok");
}

// Files under an ignored folder produce no result at all, not even an error.
TEST_F(CollectionEngineTest, IgnoredFoldersAreNotRendered) {
    writeFile(root / "collections" / "drafts" / "a.md", "x");
    EXPECT_TRUE(run("drafts").empty());
}

TEST_F(CollectionEngineTest, AMissingRubyIsOneCollectionsError) {
    writeFile(root / "collections" / "drafts" / "a.md", "x");
    ScopedEnvironment env{{"VANTREL_SYSTEM_RUBY", "/nonexistent/ruby"}};
    auto results = run();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].filePath, "Collections");
    // A Ruby that cannot be started gives one "Collections" error made of the path and the
    // system's error text.
    EXPECT_EQ(results[0].exception, "/nonexistent/ruby: No such file or directory");
}

namespace {
std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}
}  // namespace

TEST_F(CollectionEngineTest, AnEntryThatFailsItsRenderFailsAloneAndTheOthersAreIndexed) {
    // Each beside a plain entry; the run's time limit is lowered so that one entry's (half of it)
    // comes in seconds.
    struct Case {
        const char* what;
        std::string body;
        std::string exception;
    } cases[] = {
        {"nested 2,000 deep (the stack runs out)", repeated("> ", 2000) + "x", "stack level too deep"},
        {"too long for kramdown", repeated("*a ", 3000),
         "Rendering this entry did not finish within 5 seconds and was stopped"},
    };
    // The run limit is set to 10000 ms, so one entry gets half of it, the 5 seconds named in the
    // timeout message.
    ScopedEnvironment env{{"VANTREL_TOOL_TIME_LIMIT_MS", "10000"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removing the whole site makes each case start with no stores, so plain.md is rendered
        // again rather than skipped as unchanged.
        fs::remove_all(root);
        const fs::path failing = root / "collections" / "blog" / "failing.md";
        writeFile(root / "collections" / "blog" / "plain.md", "---\ntitle: Plain\npublished: true\n---\nPlain.\n");
        writeFile(failing, "---\ntitle: Failing\npublished: true\n---\n" + c.body + "\n");
        auto results = run();
        ASSERT_EQ(results.size(), 2u);
        // The failing entry comes first, and the plain one still renders and is indexed under its
        // slug.
        EXPECT_EQ(results[0].filePath, failing.string());
        EXPECT_EQ(results[0].exception, c.exception);
        EXPECT_EQ(results[1].filePath, (root / "collections" / "blog" / "plain.md").string());
        EXPECT_EQ(results[1].output, "ok");
        EXPECT_NE(json::dump(store("indexed.json")).find("\"plain\""), std::string::npos);
    }
}
