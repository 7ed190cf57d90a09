/*
 * Checks the text collectionsBody returns for a query string and a snapshot of collection entries
 * with their store. The cases cover the error object when there are no entries, the list of names,
 * an empty body for an unknown name, and paged, ordered and filtered item lists. Snapshots come
 * from the blog fixture through loadCollectionStore, or are built by hand with shared() so that
 * published flags, ticks, index shapes and invalid text can be set case by case. Most tests parse
 * the body with bodyJson and compare its fields; tests that expect output other than JSON compare
 * the raw string.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pipeline/CollectionsTestSupport.h"
#include "pipeline/CollectionStore.h"
#include "preview/CollectionsApi.h"

using namespace vantrel;
using vantrel::test::shared;

namespace {

// The blog fixture's store as the build pass would load it.
CollectionsSnapshot blogSnapshot() {
    test::TempProject project;
    project.copyStore(test::fixture("blog-indexed.json"));
    auto maps = loadCollectionStore(project.root(), true, nullptr);
    // A failed load is recorded here and gives an empty snapshot, so the calling test then fails
    // on its own checks instead of reading through nothing.
    EXPECT_TRUE(maps);
    return maps ? CollectionsSnapshot{maps->collection, maps->collectionStore} : CollectionsSnapshot{};
}

ordered_json bodyJson(const std::string& query, const CollectionsSnapshot& snapshot) {
    const auto body = collectionsBody(query, snapshot);
    auto parsed = json::parse(body);
    // The query and the raw body go into the failure message. On a parse failure a null JSON is
    // returned, so a later .at() throws and gtest fails that test.
    EXPECT_TRUE(parsed) << query << ": " << body;
    return parsed ? *parsed.value : ordered_json();
}

std::vector<std::string> slugs(const ordered_json& body) {
    std::vector<std::string> out;
    // An item without a "slug" key shows as "?", which no expected list contains.
    for (const auto& item : body.at("collection")) out.push_back(item.value("slug", "?"));
    return out;
}

}  // namespace

TEST(CollectionsApi, WithoutCollectionsEveryQueryGetsTheErrorObject) {
    // Compared as a string, so the spacing and quoting must match byte for byte.
    const std::string want = "{ \"error\": \"This project has 0 collections\" }";
    // The entries decide, not the store: a store member without entries still counts as none.
    const CollectionsSnapshot snapshots[] = {
        {nullptr, nullptr},
        {shared("{}"), shared("{}")},
        {shared("{}"), shared(R"({"blog":{"collection":{},"index":{}}})")},
    };
    // Each snapshot is tried with no query and with a named collection, and both must get the same
    // error object.
    for (const auto& snapshot : snapshots) {
        EXPECT_EQ(collectionsBody("", snapshot), want);
        EXPECT_EQ(collectionsBody("collection=blog", snapshot), want);
    }
}

TEST(CollectionsApi, NoCollectionNamedListsTheNames) {
    const auto blog = blogSnapshot();
    // An empty query and an empty collection value both count as naming no collection.
    EXPECT_EQ(bodyJson("", blog), ordered_json::parse(R"(["blog"])"));
    EXPECT_EQ(bodyJson("collection=", blog), ordered_json::parse(R"(["blog"])"));
}

TEST(CollectionsApi, AnUnknownCollectionGetsAnEmptyBody) {
    const auto blog = blogSnapshot();
    // The body here is "", not JSON, so collectionsBody is compared directly because bodyJson
    // would fail to parse it. The second line shows that names match case by case exactly.
    EXPECT_EQ(collectionsBody("collection=nope", blog), "");
    EXPECT_EQ(collectionsBody("collection=Blog", blog), "");
}

TEST(CollectionsApi, AQueryThatDoesNotDecodeCountsAsNoQuery) {
    const auto blog = blogSnapshot();
    // Neither "%zz" nor "%FF" decodes, so the whole query is dropped, the collection name
    // included, and the list of names comes back.
    EXPECT_EQ(bodyJson("collection=blog&tag=%zz", blog), ordered_json::parse(R"(["blog"])"));
    EXPECT_EQ(bodyJson("collection=blog&tag=%FF", blog), ordered_json::parse(R"(["blog"])"));
}

TEST(CollectionsApi, PagingOrderAndFiltersOnTheBlog) {
    const auto blog = blogSnapshot();
    struct Case {
        const char* query;
        long long records, perPage, page, pages;
        std::vector<std::string> items;
    };
    // Eleven posts are listed, newest first by default; post-07 appears in none of the lists.
    const std::vector<std::string> firstPage = {"post-12", "post-11", "post-10", "post-09", "post-08"};
    // With rpp=5 the 11 records make 3 pages of 5, 5 and 1; page 3 holds post-01, or post-12 when
    // the order is asc. order=ASC is not asc. An rpp above 50, or one that is zero, negative,
    // empty or not a number, gives 50. page=abc reads as 0, and an over-long page number stays at
    // the largest long long. A page outside 1..pages gives no items but still echoes the page.
    // When nothing matches there are 0 pages, yet page is 1.
    const Case cases[] = {
        {"collection=blog&rpp=5&page=3", 11, 5, 3, 3, {"post-01"}},
        {"collection=blog&rpp=5&page=3&order=asc", 11, 5, 3, 3, {"post-12"}},
        {"collection=blog&rpp=5", 11, 5, 1, 3, firstPage},
        {"collection=blog&rpp=5&order=ASC", 11, 5, 1, 3, firstPage},
        {"collection=blog&rpp=5&page=2", 11, 5, 2, 3, {"post-06", "post-05", "post-04", "post-03", "post-02"}},
        {"collection=blog&rpp=5&page=4", 11, 5, 4, 3, {}},
        {"collection=blog&rpp=100", 11, 50, 1, 1,
         {"post-12", "post-11", "post-10", "post-09", "post-08", "post-06", "post-05", "post-04", "post-03",
          "post-02", "post-01"}},
        {"collection=blog&rpp=100&page=0", 11, 50, 0, 1, {}},
        {"collection=blog&rpp=0&page=2", 11, 50, 2, 1, {}},
        {"collection=blog&rpp=-3&page=2", 11, 50, 2, 1, {}},
        {"collection=blog&rpp=abc&page=2", 11, 50, 2, 1, {}},
        {"collection=blog&rpp=&page=2", 11, 50, 2, 1, {}},
        {"collection=blog&page=abc", 11, 50, 0, 1, {}},
        {"collection=blog&page=-1", 11, 50, -1, 1, {}},
        {"collection=blog&page=99999999999999999999", 11, 50, 9223372036854775807LL, 1, {}},
        // Filters are united; the later of two equal keys wins.
        {"collection=blog&tag=news&tag=tips", 1, 50, 1, 1, {"post-04"}},
        {"collection=blog&tag=news&author=ann", 3, 50, 1, 1, {"post-10", "post-05", "post-03"}},
        {"collection=blog&author=ann&tag=news&order=asc", 3, 50, 1, 1, {"post-03", "post-05", "post-10"}},
        {"collection=blog&tag=R%26D", 1, 50, 1, 1, {"post-08"}},
        {"collection=blog&tag=R&D", 0, 50, 1, 0, {}},  // "tag=R" and a piece without "="
        {"collection=blog&tag=nothing", 0, 50, 1, 0, {}},
        {"collection=blog&_=1700000000", 0, 50, 1, 0, {}},  // an unknown pair is a filter too
        {"collection=blog&Page=2", 0, 50, 1, 0, {}},        // parameters are exact case
        {"collection=blog&tag=news+tips", 0, 50, 1, 0, {}},  // "+" is no space
        {"collection=blog&tag", 11, 50, 1, 1,
         {"post-12", "post-11", "post-10", "post-09", "post-08", "post-06", "post-05", "post-04", "post-03",
          "post-02", "post-01"}},
    };
    // ASSERT stops at the first body that is not an object, since the .at() calls below would
    // throw on it.
    for (const auto& c : cases) {
        const auto body = bodyJson(c.query, blog);
        ASSERT_TRUE(body.is_object()) << c.query;
        EXPECT_EQ(body.at("total_records"), c.records) << c.query;
        EXPECT_EQ(body.at("records_per_page"), c.perPage) << c.query;
        EXPECT_EQ(body.at("page"), c.page) << c.query;
        EXPECT_EQ(body.at("total_pages"), c.pages) << c.query;
        EXPECT_EQ(slugs(body), c.items) << c.query;
    }
}

TEST(CollectionsApi, AnItemCarriesTheEntryFieldsButNotTheBookkeeping) {
    // tag=news with author=ann matches post-10, post-05 and post-03, newest first; at one per
    // page, page 2 is post-05.
    const auto body = bodyJson("collection=blog&tag=news&author=ann&rpp=1&page=2", blogSnapshot());
    ASSERT_EQ(body.at("collection").size(), 1u);
    const auto& item = body.at("collection")[0];
    // The item must equal exactly this object, so any extra field, such as the entry's
    // bookkeeping, fails the check.
    const auto want = ordered_json::parse(R"({
        "slug": "post-05", "date": "March 5, 2024", "title": "Post 05",
        "body": "<p>This is post number 5.</p>\n",
        "summary": "Summary of post 05", "tag": "news", "author": "ann"})");
    EXPECT_EQ(item, want);
    // Checks separately that the slug leads the item's keys.
    EXPECT_EQ(item.begin().key(), "slug");
}

TEST(CollectionsApi, FiltersReadTheIndexAsTheStoreHasIt) {
    // These are the entries themselves; the store repeats them under "s", with an index of mixed
    // shapes.
    const auto collection = shared(R"({
        "/a": {"slug": "a", "published": true, "ticks": 1},
        "/b": {"slug": "b", "published": true, "ticks": 2},
        "/c": {"slug": "c", "published": true, "ticks": 3}})");
    const auto store = shared(R"({"s": {
        "collection": {
            "/a": {"slug": "a", "published": true, "ticks": 1},
            "/b": {"slug": "b", "published": true, "ticks": 2},
            "/c": {"slug": "c", "published": true, "ticks": 3}},
        "index": {
            "tag": {"x": ["/a", "/gone", "/a", 7, "/b"], "y": "/c"},
            "transliterated-tag": {"z": ["/c"]},
            "transliterated-kind": {"k": ["/c"]},
            "broken": ["/a"]}}})");
    const CollectionsSnapshot snapshot{collection, store};
    // Results follow ticks, highest first. For tag=x the list yields /a and /b once each, so b
    // (ticks 2) comes before a (ticks 1). Adding kind=k unites c (ticks 3) with them, and c leads.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"collection=s&tag=x", {"b", "a"}},      // each path once; absent paths and non-texts skipped
        {"collection=s&tag=y", {}},              // a list that is no list
        {"collection=s&tag=z", {}},              // the index has "tag": no fallback
        {"collection=s&kind=k", {"c"}},          // no "kind": the transliterated values serve
        {"collection=s&broken=a", {}},           // a field that maps to no object
        {"collection=s&tag=x&kind=k", {"c", "b", "a"}},
    };
    for (const auto& [query, want] : cases) EXPECT_EQ(slugs(bodyJson(query, snapshot)), want) << query;
}

namespace {

// Entries with every kind of "published" and "ticks", listed in ascending order.
class TicksAndPublished : public ::testing::Test {
protected:
    void SetUp() override {
        // Of these 13 entries, the values true, 1 and 0.5 count as published. False, 0, the text
        // "true", null, a missing flag and an entry that is not an object do not count.
        const auto entries = shared(R"({
            "/t1": {"published": true, "ticks": 9007199254740993, "note": "t1"},
            "/t2": {"published": 1, "ticks": 9007199254740992, "slug": "t2"},
            "/t3": {"published": 0.5, "ticks": 9007199254740992.5e0, "note": "t3"},
            "/f1": {"published": false, "ticks": 5},
            "/f2": {"published": 0, "ticks": 5},
            "/f3": {"published": "true", "ticks": 5},
            "/f4": {"published": null, "ticks": 5},
            "/f5": {"ticks": 5},
            "/f6": "not an entry",
            "/e1": {"published": true, "ticks": "soon", "slug": "e1"},
            "/e2": {"published": true, "slug": "e2"},
            "/n1": {"published": true, "ticks": -1.5, "slug": "n1"},
            "/big": {"published": true, "ticks": 18446744073709551615, "slug": "big"}})");
        // The store holds the same entries under "s" with no index, so an unfiltered query lists
        // every published one.
        const CollectionsSnapshot snapshot{entries, shared(std::string(R"({"s":{"collection":)") +
                                                          entries->dump() + "}}")};
        // The order is ascending, so the order test reads the smallest ticks first.
        body = bodyJson("collection=s&order=asc", snapshot);
    }
    ordered_json body;
};

}  // namespace

TEST_F(TicksAndPublished, OnlyEntriesPublishedByANonZeroNumberOrTrueCount) {
    // t1, t2, t3, e1, e2, n1 and big count, which makes 7.
    EXPECT_EQ(body.at("total_records"), 7);
}

TEST_F(TicksAndPublished, TicksOrderTheEntriesExactly) {
    std::vector<ordered_json> order;
    for (const auto& item : body.at("collection")) order.push_back(item.at("slug"));
    // -1.5 first; non-number ticks count as 0, in candidate order; then exact integer order.
    ASSERT_EQ(order.size(), 7u);
    EXPECT_EQ(order[0], "n1");
    EXPECT_EQ(order[1], "e1");
    EXPECT_EQ(order[2], "e2");
    EXPECT_EQ(order[3], "t2");
    // …992.5 read as a double is …992, equal to t2's: equal ticks keep their order. t1's
    // …993 is one more, which a comparison through double would lose.
    EXPECT_EQ(body.at("collection")[4].at("note"), "t3");
    EXPECT_EQ(body.at("collection")[5].at("note"), "t1");
    // This ticks value is larger than any signed 64-bit integer, and it still sorts last.
    EXPECT_EQ(order[6], "big");
}

TEST_F(TicksAndPublished, AMissingSlugDateTitleOrBodyIsNull) {
    ASSERT_EQ(body.at("collection").size(), 7u);
    // Index 5 is t1, which carries only a note, so its slug, date, title and body are present as
    // null keys rather than missing.
    const auto& first = body.at("collection")[5];
    EXPECT_TRUE(first.at("slug").is_null());
    EXPECT_TRUE(first.at("date").is_null());
    EXPECT_TRUE(first.at("title").is_null());
    EXPECT_TRUE(first.at("body").is_null());
}

namespace {

// 52 entries, the last unpublished, each with a note holding an invalid byte.
CollectionsSnapshot manyEntries() {
    ordered_json entries = ordered_json::object();
    for (int i = 1; i <= 52; ++i) {
        // ticks equal i, so the default order runs from p51 down to p1; p52 alone is unpublished.
        entries["/p" + std::to_string(i)] = {{"slug", "p" + std::to_string(i)}, {"published", i != 52},
                                             {"ticks", i}, {"note", std::string("bad \xFF byte")}};
    }
    return CollectionsSnapshot{std::make_shared<const ordered_json>(entries),
                               std::make_shared<const ordered_json>(ordered_json{{"s", {{"collection", entries}}}})};
}

}  // namespace

TEST(CollectionsApi, ManyEntriesPageThrough) {
    // 51 published records at 10 per page make 6 pages, and the last page holds only the oldest
    // entry, p1.
    const auto body = bodyJson("collection=s&rpp=10&page=6", manyEntries());
    EXPECT_EQ(body.at("total_records"), 51);
    EXPECT_EQ(body.at("total_pages"), 6);
    EXPECT_EQ(slugs(body), std::vector<std::string>{"p1"});
}

TEST(CollectionsApi, InvalidTextInAnItemIsReplaced) {
    const auto body = bodyJson("collection=s&rpp=10&page=6", manyEntries());
    // The 0xFF byte becomes the UTF-8 encoding of the Unicode replacement character, and the text
    // around it stays as it was.
    EXPECT_EQ(body.at("collection")[0].at("note"), "bad \xEF\xBF\xBD byte");
}
