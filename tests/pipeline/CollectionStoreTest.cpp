/*
 * Checks loadCollectionStore, which reads the project's store file and returns both the raw store
 * and a flat map from entry path to entry, merged across every member's collection object. A full
 * pass builds the flat map from the store alone. A partial pass starts from a copy of the previous
 * map and then overwrites or adds entries. When the file is missing or is not a JSON object, a
 * partial pass yields nothing, so callers keep their maps, while a full pass yields two empty
 * objects.
 */
#include <gtest/gtest.h>

#include "CollectionsTestSupport.h"
#include "pipeline/CollectionStore.h"

using namespace vantrel;
using vantrel::test::shared;

namespace {

// /shared appears in both members, so the merge order decides its value, and posts also carries an
// index member outside its collection.
const char* kStore = R"({
  "posts": {"collection": {"/posts/a": {"title": "A"}, "/shared": {"title": "from posts"}},
            "index": {}},
  "events": {"collection": {"/events/x": {"title": "X"}, "/shared": {"title": "from events"}}}
})";

}  // namespace

TEST(CollectionStore, FullPassReplacesBothMaps) {
    test::TempProject project;
    project.writeStore(kStore);
    const auto previous = shared(R"({"/old": {"title": "old"}})");
    const auto maps = loadCollectionStore(project.root(), true, previous);
    ASSERT_TRUE(maps);
    // The raw store is kept as parsed, including keys outside the collection objects.
    EXPECT_EQ(*maps->collectionStore, ordered_json::parse(kStore));
    // Every entry by path, the later member winning a shared path; nothing of before.
    EXPECT_EQ(*maps->collection, ordered_json::parse(R"({
        "/posts/a": {"title": "A"}, "/shared": {"title": "from events"}, "/events/x": {"title": "X"}})"));
}

TEST(CollectionStore, PartialPassOnlyAddsAndReplaces) {
    test::TempProject project;
    project.writeStore(kStore);
    // /posts/a is stale here, so the pass must overwrite it, while /old must survive because a
    // partial pass removes nothing.
    const auto previous = shared(R"({"/old": {"title": "old"}, "/posts/a": {"title": "stale"}})");
    const auto maps = loadCollectionStore(project.root(), false, previous);
    ASSERT_TRUE(maps);
    EXPECT_EQ(*maps->collection, ordered_json::parse(R"({
        "/old": {"title": "old"}, "/posts/a": {"title": "A"},
        "/shared": {"title": "from events"}, "/events/x": {"title": "X"}})"));
    // The previous map is shared with readers and never changed.
    EXPECT_EQ(*previous, ordered_json::parse(R"({"/old": {"title": "old"}, "/posts/a": {"title": "stale"}})"));
}

TEST(CollectionStore, MissingOrBrokenStoreKeepsTheMapsUnlessThePassIsFull) {
    struct Case {
        const char* name;
        const char* text;  // nullptr: no file at all
    };
    const Case cases[] = {
        {"missing", nullptr},
        {"not JSON", "{\"posts\": "},
        {"empty file", ""},
        {"an array", "[1, 2]"},
        {"a text", "\"posts\""},
    };
    for (const auto& c : cases) {
        test::TempProject project;
        if (c.text) project.writeStore(c.text);
        // An empty result tells the caller to keep the maps it already has.
        EXPECT_FALSE(loadCollectionStore(project.root(), false, shared(R"({"/old": {}})"))) << c.name;
        const auto full = loadCollectionStore(project.root(), true, shared(R"({"/old": {}})"));
        ASSERT_TRUE(full) << c.name;
        EXPECT_EQ(*full->collection, ordered_json::object()) << c.name;
        EXPECT_EQ(*full->collectionStore, ordered_json::object()) << c.name;
    }
}

TEST(CollectionStore, WronglyTypedPartsAreSkipped) {
    test::TempProject project;
    project.writeStore(R"({
        "a": [1], "b": {"collection": ["/x"]}, "c": {"collection": {"/ok": {"t": 1}, "/bad": 3}},
        "d": {}, "e": null})");
    // A null previous map is accepted on a full pass.
    const auto maps = loadCollectionStore(project.root(), true, nullptr);
    ASSERT_TRUE(maps);
    EXPECT_EQ(*maps->collection, ordered_json::parse(R"({"/ok": {"t": 1}})"));
    // Size 5 shows that the raw store keeps every member, skipped ones too. Only /ok reaches the
    // flat map, because /bad is a number and the other members lack a collection object.
    EXPECT_EQ(maps->collectionStore->size(), 5u);
}

TEST(CollectionStore, InvalidUtf8IsReadLeniently) {
    test::TempProject project;
    project.writeStore("{\"s\": {\"collection\": {\"/e\": {\"title\": \"caf\xE9\"}}}}");
    const auto maps = loadCollectionStore(project.root(), true, nullptr);
    ASSERT_TRUE(maps);
    // The lone 0xE9 byte is not valid UTF-8, so it becomes U+FFFD, whose UTF-8 bytes are EF BF BD.
    EXPECT_EQ(maps->collection->at("/e").at("title"), "caf\xEF\xBF\xBD");
}
