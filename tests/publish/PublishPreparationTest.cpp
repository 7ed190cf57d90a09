// The publish preparation over a storage double: what is counted, staged, renamed, pruned,
// packed and rewritten, and which replies are refused.
#include <gtest/gtest.h>

#include <minizip/unzip.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>

#include "core/Json.h"
#include "core/Utilities.h"
#include "platform/TestEnv.h"
#include "publish/Publishing.h"
#include "service/RecordingS3.h"

using namespace vantrel;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using publishing::Prepared;

namespace {

// Storage address given to the target; every rewritten reference is expected to start with it
// followed by the bucket and prefix, e.g. kStorage + "/b/u1/shop/images/logo.png".
const std::string kStorage = "http://127.0.0.1:9/s3";

// View renderer double: records each call as "file url", returns no page for any view file whose
// name contains "broken", and otherwise returns a page whose stylesheet link is project-relative,
// so the tests can see rendered output being rewritten too.
struct FakeViews : publishing::ViewRenderer {
    std::vector<std::string> rendered;
    std::optional<std::string> render(const std::string& viewFile, const std::string& url) override {
        rendered.push_back(viewFile + " " + url);
        if (viewFile.find("broken") != std::string::npos) return std::nullopt;
        // The relative 'css/site.css' href is what the first publish expects turned into a full
        // storage address in templates/blog/post.html.
        return "<link rel='stylesheet' href='css/site.css'><h1>" + url + "</h1>";
    }
};

// Reads one entry of a zip archive into a string; "no archive" or "no entry" is returned instead
// of an empty string, so a failed lookup shows up in the assertion message.
std::string unzipOne(const fs::path& archive, const std::string& name) {
    unzFile zip = unzOpen64(archive.c_str());
    if (!zip) return "no archive";
    std::string out = "no entry";
    // The 1 asks for a case-sensitive name match.
    if (unzLocateFile(zip, name.c_str(), 1) == UNZ_OK && unzOpenCurrentFile(zip) == UNZ_OK) {
        out.clear();
        char buffer[4096];
        // Reads 4096-byte chunks until unzReadCurrentFile returns 0 at the end or a negative
        // error; either way the text read so far is kept.
        for (int n; (n = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
        unzCloseCurrentFile(zip);
    }
    unzClose(zip);
    return out;
}

// Fixture: a small project in a scratch folder, a staging folder outside it named after the target
// id, and doubles that record storage calls and rendered views.
class PublishPreparationTest : public ::testing::Test {
protected:
    vantrel::testing::ScratchFolder scratch;
    fs::path project = scratch.path() / "shop";
    fs::path staging = scratch.path() / "staging" / "p42";
    vantrel::testing::RecordingS3 storage;
    FakeViews views;

    // Each file covers one rule: an ignored folder, a hidden file, the converted-html export,
    // include and layout views, a minified CSS twin, a raw block and a collections cache.
    void SetUp() override {
        const std::map<std::string, std::string> files = {
            {"vantrel.json", R"({"projectName":"Shop","ignoreDir":["ignore"]})"},
            {"templates/index.liquid",
             "{{ 'site.css' | asset_url | stylesheet_tag }}\n<img src='images/logo.png'>\n"
             "{% raw %}{{ 'x.css' | asset_url }}{% endraw %}\n"},
            {"templates/about.html.liquid", "about"},
            {"templates/blog/post.haml", "%h1 Post"},
            {"templates/includes/nav.haml", "%nav"},
            {"templates/layouts/base.haml", "%html"},
            {"templates/layouts2/x.haml", "%p"},
            {"models/blog/post.json", "{}"},
            {"css/site.css", "h1{color:#123456}"},
            {"css/site.min.css", "h1{color:#123456}"},
            {"js/app.js", "var a = 'images/logo.png', b = 'data/a.json';"},
            {"images/logo.png", "png"},
            {"ignore/a.txt", "x"},
            {"converted-html/index.html", "x"},
            {".hidden", "x"},
            {"collections/posts/hello.md", "# Hello"},
        };
        for (const auto& [name, text] : files) write(name, text);
        // big.bin is exactly kLargestStagedFile bytes and huge.bin one more; the first publish
        // stages big.bin but not huge.bin, so the limit is inclusive.
        write("big.bin", std::string(publishing::kLargestStagedFile, 'b'));
        write("huge.bin", std::string(publishing::kLargestStagedFile + 1, 'h'));
        // Cached collection entry keyed by its markdown path; its body holds a placeholder image
        // and a project-relative image, and its tags list has two elements, all of which the
        // packed collections.json is expected to rewrite or flatten.
        write("collections/.cache/processed.json",
              R"({"/collections/posts/hello.md":{"Url":"/Posts/Hello","Prefix":"posts",)"
              R"("Meta":{"title":"Hello","body":"<img src='/_vantrel_placeholder/10x10'> <img src='images/logo.png'>","tags":["a","b"]}}})");
        // Every file is dated an hour back, so a push recorded ten minutes ago sees as changed
        // only what a test dates again.
        ageAll(1h);
    }

    // Creates the parent folders first; binary mode keeps the byte count exact.
    void write(const std::string& name, const std::string& text) {
        fs::create_directories((project / name).parent_path());
        std::ofstream(project / name, std::ios::binary) << text;
    }
    // Re-dates every entry, folders included, to now minus age.
    void ageAll(std::chrono::seconds age) {
        for (auto& e : fs::recursive_directory_iterator(project))
            fs::last_write_time(e.path(), fs::file_time_type::clock::now() - age);
    }
    void age(const std::string& name, std::chrono::seconds age) {
        fs::last_write_time(project / name, fs::file_time_type::clock::now() - age);
    }

    // Target p42 in bucket b under prefix u1/shop; with no lastPush the run is a first publish.
    // The root is given with a trailing "/".
    publishing::PreparationInput input(std::optional<publishing::Date> lastPush = std::nullopt) {
        publishing::PreparationInput in;
        in.config.root = project.string() + "/";
        in.config.ignoreDirs = {"ignore"};
        in.target.amazonUrl = kStorage;
        in.target.bucket = "b";
        in.target.prefix = "u1/shop";
        in.target.id = "p42";
        in.target.lastPush = lastPush;
        in.staging = staging;
        in.placeholderBase = "https://placehold.test/";
        return in;
    }
    // Relative forward-slash names of the regular files under staging, so sets compare the same on
    // any platform.
    std::set<std::string> staged() const {
        std::set<std::string> names;
        for (auto& e : fs::recursive_directory_iterator(staging))
            if (e.is_regular_file()) names.insert(e.path().lexically_relative(staging).generic_string());
        return names;
    }
    std::string stagedText(const std::string& name) const { return Utilities::stringWithContentsOfFile(staging / name); }
};

// First publish: every file is staged except hidden, ignored, exported, over-size and cache files;
// the one view is rendered, the collections are packed into collections.zip and nothing is deleted
// from storage.
TEST_F(PublishPreparationTest, FirstPublishStagesRendersPacksAndRewrites) {
    publishing::PublishPreparation preparation(storage, views);
    ASSERT_EQ(preparation.run(input()), Prepared::Staged);
    EXPECT_EQ(staged(), (std::set<std::string>{"vantrel.json", "css/site.css", "css/site.min.css", "js/app.js",
                                               "images/logo.png", "templates/index.liquid",
                                               "templates/about.html.liquid", "templates/blog/post.html",
                                               "models/blog/post.json", "collections/posts/hello.md", "big.bin",
                                               "collections.zip"}));
    // Only blog/post.haml is rendered, at its path under templates without the extension:
    // /blog/post.
    EXPECT_EQ(views.rendered, std::vector<std::string>{"blog/post.haml /blog/post"})
        << "includes, layouts and layouts2 are never rendered";
    EXPECT_TRUE(storage.deletes.empty());

    // Expected start of every rewritten reference: storage address, bucket and prefix joined by
    // "/".
    const std::string base = kStorage + "/b/u1/shop/";
    const std::string index = stagedText("templates/index.liquid");
    EXPECT_NE(index.find("{{ '" + base + "css/site.min.css' | asset_url: 'u1/shop' | stylesheet_tag }}"),
              std::string::npos)
        << index;
    EXPECT_NE(index.find("<img src='" + base + "images/logo.png'>"), std::string::npos) << index;
    EXPECT_NE(index.find("{% raw %}{{ 'x.css' | asset_url }}{% endraw %}"), std::string::npos) << index;
    // Only the project file is rewritten; data/a.json is left as written.
    EXPECT_EQ(stagedText("js/app.js"), "var a = '" + base + "images/logo.png', b = 'data/a.json';");
    EXPECT_EQ(stagedText("vantrel.json"), R"({"projectName":"Shop","ignoreDir":["ignore"]})");
    EXPECT_EQ(stagedText("templates/blog/post.html"),
              "<link rel='stylesheet' href='" + base + "css/site.css'><h1>/blog/post</h1>");

    auto upload = json::parse(unzipOne(staging / "collections.zip", "collections.json"));
    ASSERT_TRUE(upload.value) << unzipOne(staging / "collections.zip", "collections.json");
    const auto& entry = (*upload.value)["insert"][0];
    EXPECT_EQ(entry["Title"], "Hello");
    // The placeholder path is replaced by placeholderBase, and the relative image gets the storage
    // address.
    EXPECT_EQ(entry["Body"], "<img src='https://placehold.test/10x10'> <img src='" + base + "images/logo.png'>");
    // Title and body give two items and the two tags two more, so 4; index 2 is tag "a" with the
    // cached prefix and a null project id.
    ASSERT_EQ(entry["FlatMeta"].size(), 4u) << "one item per list element";
    EXPECT_EQ(entry["FlatMeta"][2], (ordered_json{{"Name", "tags"}, {"Value", "a"}, {"Prefix", "posts"}, {"ProjectId", nullptr}}));
    EXPECT_TRUE((*upload.value)["ignore"].empty());
}

// Later publish ten minutes after the last push, against a listing of stored keys. The listing
// includes a key leaving the folder by "..", a folder key, and keys of other projects whose names
// begin with "shop".
TEST_F(PublishPreparationTest, LaterPublishStagesChangesRenamesPagesAndPrunesGoneFiles) {
    const auto lastPush = std::chrono::system_clock::now() - 10min;
    storage.listing = {"u1/shop/vantrel.json", "u1/shop/css/site.css", "u1/shop/css/site.min.css",
                       "u1/shop/js/app.js", "u1/shop/images/logo.png", "u1/shop/templates/index.liquid",
                       "u1/shop/templates/about.html.liquid", "u1/shop/templates/old.liquid",
                       "u1/shop/templates/blog.liquid", "u1/shop/models/blog/post.json",
                       "u1/shop/collections/posts/hello.md", "u1/shop/big.bin", "u1/shop/../../x", "u1/shop/dir/",
                       // Another project's folders whose names begin with "shop".
                       "u1/shopping/js/app.js", "u1/shop2/gone.txt"};
    // Dated before the last push and absent from the listing under this name, yet expected staged;
    // the stored blog.liquid is kept because this file stands for it.
    write("templates/blog.htm.liquid", "blog");
    age("templates/blog.htm.liquid", 1h);
    // Gone locally, so its stored key is expected among the deletes.
    fs::remove(project / "js/app.js");
    write("templates/new.liquid", "new");
    age("css/site.css", 0s);
    // The cut-off falls 120 s before the last push: 119 s earlier still counts as modified, 121 s
    // earlier does not, so index.liquid is not staged. about.html.liquid is staged as
    // templates/about.liquid.
    age("templates/about.html.liquid", 119s + 10min);  // 119 s before the last push: modified
    age("templates/index.liquid", 121s + 10min);        // 121 s before: not
    publishing::PublishPreparation preparation(storage, views);
    ASSERT_EQ(preparation.run(input(lastPush)), Prepared::Staged);
    EXPECT_EQ(staged(), (std::set<std::string>{"css/site.css", "templates/about.liquid", "templates/new.liquid",
                                               "templates/blog/post.html", "collections.zip",
                                               "templates/blog.htm.liquid"}));
    // Deletes are recorded as bucket-qualified keys, e.g. "b/u1/shop/js/app.js".
    const std::set<std::string> deleted(storage.deletes.begin(), storage.deletes.end());
    EXPECT_TRUE(deleted.count("b/u1/shop/js/app.js"));
    EXPECT_TRUE(deleted.count("b/u1/shop/templates/old.liquid"));
    EXPECT_FALSE(deleted.count("b/u1/shop/templates/about.html.liquid")) << "its page still exists";
    EXPECT_FALSE(deleted.count("b/u1/shop/templates/blog.liquid")) << "blog.htm.liquid stands for it";
    EXPECT_FALSE(deleted.count("b/u1/shop/../../x")) << "a key outside the project is left alone";
    EXPECT_FALSE(deleted.count("b/u1/shop/dir/"));
    EXPECT_FALSE(deleted.count("b/u1/shopping/js/app.js") || deleted.count("b/u1/shop2/gone.txt"))
        << "another project's objects are never pruned";
}

// With the previous push's record supplied, a file whose content differs from the record is staged
// even when its date is older than the last push.
TEST_F(PublishPreparationTest, AFileChangedInAnyWaySinceThePushRecordedIsStagedWhateverItsDate) {
    // Without the view and the cache there is nothing to render or pack, so an unchanged project
    // can give NothingToDo.
    fs::remove(project / "templates/blog/post.haml");
    fs::remove(project / "collections/.cache/processed.json");
    // The listing mirrors every local file, so no file counts as missing from storage.
    storage.listing.clear();
    for (auto& e : fs::recursive_directory_iterator(project))
        if (e.is_regular_file()) storage.listing.push_back("u1/shop/" + e.path().lexically_relative(project).generic_string());
    // The push made from here: the record of every file as its walk saw it, kept as text.
    publishing::PublishPreparation first(storage, views);
    first.run(input());
    // The record of every walked file survives a round trip through its text form unchanged.
    const auto record = publishing::pushRecordFromText(publishing::pushRecordText(first.seen));
    ASSERT_TRUE(record);
    EXPECT_EQ(*record, first.seen);
    EXPECT_TRUE(record->contains("css/site.css"));
    // Each later run gives the last push as now and adds the record.
    auto later = [&] {
        auto in = input(std::chrono::system_clock::now());
        in.lastPushed = record;
        return in;
    };
    publishing::PublishPreparation preparation(storage, views);
    EXPECT_EQ(preparation.run(later()), Prepared::NothingToDo) << "nothing changed since";

    // Restored from a copy dated a year back, dated 1970, or rewritten with the same date: each
    // is a change, though none is later than the last push.
    const auto aYearBack = fs::last_write_time(project / "css/site.css") - std::chrono::hours(24 * 365);
    // Three changes, none dated after the last push: older content dated a year back, a date at
    // the clock's epoch, and new bytes keeping the old date.
    write("css/site.css", "h1{color:#abcdef}");
    fs::last_write_time(project / "css/site.css", aYearBack);
    write("js/app.js", "var b = 1;");
    fs::last_write_time(project / "js/app.js", fs::file_time_type{});
    const auto logoDate = fs::last_write_time(project / "images/logo.png");
    write("images/logo.png", "PNG!");
    fs::last_write_time(project / "images/logo.png", logoDate);
    ASSERT_EQ(preparation.run(later()), Prepared::Staged);
    EXPECT_EQ(staged(), (std::set<std::string>{"css/site.css", "js/app.js", "images/logo.png"}));

    // A record that cannot be read is no record: the dates decide.
    EXPECT_FALSE(publishing::pushRecordFromText(R"({"files":{"a":[1,2]}})"));
    // Unreadable record text, here malformed or truncated, gives no record, so the run would fall
    // back to dates.
    EXPECT_FALSE(publishing::pushRecordFromText("{\"files\":"));
}

TEST_F(PublishPreparationTest, NothingToDoWithoutViewsOrChanges) {
    // Removing the only view leaves nothing to render.
    for (const char* view : {"templates/blog/post.haml"}) fs::remove(project / view);
    storage.listing.clear();
    for (auto& e : fs::recursive_directory_iterator(project))
        if (e.is_regular_file()) storage.listing.push_back("u1/shop/" + e.path().lexically_relative(project).generic_string());
    publishing::PublishPreparation preparation(storage, views);
    // Last push now, every file older, listing matching the project: nothing is staged or deleted.
    EXPECT_EQ(preparation.run(input(std::chrono::system_clock::now())), Prepared::NothingToDo);
    EXPECT_TRUE(storage.deletes.empty());

    // A project whose only change is over the size limit leaves nothing to upload.
    age("huge.bin", 0s);
    // With the cache gone, the only change is huge.bin, which is over the size limit, so there is
    // still nothing to upload.
    fs::remove(project / "collections/.cache/processed.json");
    EXPECT_EQ(preparation.run(input(std::chrono::system_clock::now())), Prepared::NothingToDo);
}

TEST_F(PublishPreparationTest, CountSkipsCollectionsExportsAndIgnoredFolders) {
    const auto lastPush = std::chrono::system_clock::now();
    // Nineteen files minus .hidden, ignore/a.txt, converted-html/index.html and the two
    // collections files leaves 14; huge.bin counts here despite its size.
    EXPECT_EQ(publishing::countNewFilesSince(project, std::nullopt, {"ignore"}), 14)
        << "every file but the hidden, ignored, exported and collections ones";
    EXPECT_EQ(publishing::countNewFilesSince(project, lastPush, {"ignore"}), 0);
    // The same 120 s window: site.css at 119 s counts, app.js at 121 s does not.
    age("css/site.css", 119s);
    age("js/app.js", 121s);
    age("collections/posts/hello.md", 0s);
    age("ignore/a.txt", 0s);
    // The ignored folder matches in any case, and collections files never count, so only site.css
    // is counted.
    EXPECT_EQ(publishing::countNewFilesSince(project, lastPush, {"IGNORE"}), 1);
}

TEST(PublishReply, RefusesIncompleteRepliesAndUnsafeNames) {
    const ordered_json good = {{"AmazonUrl", "http://s3"}, {"AmazonBucket", "b"},       {"AmazonPrefix", "u1/shop"},
                               {"Id", "p42"},             {"AccessKeyId", "A"},        {"SecretAccessKey", "S"},
                               {"Token", "T"}};
    // key is the field to overwrite (null leaves the good reply as it is); an empty error means
    // the reply must be accepted.
    struct Case {
        const char* key;
        ordered_json value;
        std::optional<std::string> publishedId;
        std::string error;  // "" for accepted
    };
    // The cases cover a trailing "/" on the prefix (accepted), a bad id that a non-empty published
    // id replaces, an empty or 65-character id, a prefix with "..", a leading "/" or an empty
    // segment, and a missing or empty field, which gives the bare "Publish issue".
    const Case cases[] = {
        {nullptr, nullptr, std::nullopt, ""},
        {"AmazonPrefix", "u1/shop/", std::nullopt, ""},
        {"Id", "../x", std::nullopt, "Publish issue: invalid project id"},
        {"Id", "../x", std::string("p7"), ""},
        {"Id", "", std::string(""), "Publish issue: invalid project id"},
        {"Id", std::string(65, 'a'), std::nullopt, "Publish issue: invalid project id"},
        {"AmazonPrefix", "u1/../shop", std::nullopt, "Publish issue: invalid storage prefix"},
        {"AmazonPrefix", "/u1", std::nullopt, "Publish issue: invalid storage prefix"},
        {"AmazonPrefix", "u1//shop", std::nullopt, "Publish issue: invalid storage prefix"},
        {"AmazonBucket", nullptr, std::nullopt, "Publish issue"},
        {"Token", "", std::nullopt, "Publish issue"},
    };
    for (const Case& c : cases) {
        ordered_json reply = good;
        if (c.key) reply[c.key] = c.value;
        auto read = publishing::readPublishReply(reply, c.publishedId);
        if (c.error.empty()) {
            ASSERT_TRUE(std::holds_alternative<publishing::PublishTarget>(read)) << reply.dump();
            const auto& t = std::get<publishing::PublishTarget>(read);
            // The accepted id is the published id when it is non-empty, otherwise the reply's
            // "p42".
            EXPECT_EQ(t.id, c.publishedId && !c.publishedId->empty() ? *c.publishedId : "p42");
        } else {
            ASSERT_TRUE(std::holds_alternative<std::string>(read)) << reply.dump();
            EXPECT_EQ(std::get<std::string>(read), c.error);
        }
    }
}

// A key maps to a path under root only when it lies strictly inside the prefix folder. A key for
// another folder sharing the prefix text, the prefix itself, a folder key, "..", an empty segment
// or an embedded NUL all give no path.
TEST(PublishReply, StoredKeysStayInsideTheFolder) {
    const fs::path root = "/work/site";
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"u1/shop/css/a.css", "/work/site/css/a.css"},
        {"u1/shopx/a.css", std::nullopt},  // another folder whose name begins with "shop"
        {"u1/shop", std::nullopt},
        {"u1/shop/../../x", std::nullopt},
        {"u1/shop//etc/passwd", std::nullopt},
        {"u1/shop/", std::nullopt},
        {std::string("u1/shop/a\0b", 11), std::nullopt},
    };
    // The prefix names the folder with or without its trailing "/".
    for (const char* prefix : {"u1/shop", "u1/shop/"})
        for (const auto& [key, want] : cases) {
            auto got = publishing::localPathOfKey(key, prefix, root);
            // Compared as strings so a mismatch prints readably, with the prefix and key naming
            // the case.
            EXPECT_EQ(got ? std::optional<std::string>(got->string()) : std::nullopt, want) << prefix << " " << key;
        }
}

}  // namespace
