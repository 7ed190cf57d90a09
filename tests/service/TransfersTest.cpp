// The storage transfers on the real client: uploads against the local S3 server (every signature
// checked by AWS's signer), downloads from the service stand-in's GitHub archives, and the
// registry's stop at quit.
#include <gtest/gtest.h>

#include <zlib.h>

#include <fstream>
#include <future>
#include <set>
#include <thread>

#include "platform/http/Client.h"
#include "platform/s3/S3.h"
#include "platform/s3/S3StandIn.h"
#include "service/RecordingS3.h"
#include "service/ServiceFixture.h"
#include "platform/AppFolders.h"
#include "service/ZipMaker.h"

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;
using Relays = std::vector<std::string>;

// Creates a uniquely named folder under the system temp directory and removes it, with everything
// in it, when the object goes out of scope; tests build their inputs through write and check
// results through read.
class Folder {
public:
    Folder() {
        // mkdtemp fills in the trailing XXXXXX in place, so the string's own buffer is passed and
        // afterwards holds the created path; a failed creation throws rather than leaving path_
        // empty.
        std::string pattern = (fs::temp_directory_path() / "vantrel-transfer-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
        path_ = pattern;
    }
    ~Folder() {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing, even when a test has already
        // removed or replaced part of the tree.
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    // Missing parent folders are made first, so a nested name such as "p123/css/site.min.css"
    // needs no separate mkdir; the full path of the written file is returned.
    fs::path write(const std::string& relative, const std::string& bytes) const {
        auto file = path_ / relative;
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }
    // Reads the whole file as bytes; a missing file opens a failed stream and yields an empty
    // string rather than throwing.
    std::string read(const std::string& relative) const {
        std::ifstream in(path_ / relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    fs::path path_;
};

// Decompresses a whole gzip body in one inflate call into a buffer capped at 1 MiB; anything that
// does not end the stream cleanly (not gzip, truncated, or larger than the cap) returns "<not
// gzip>", so it never equals expected text.
std::string gunzip(const std::string& bytes) {
    z_stream stream{};
    // Window bits 15 plus 16 tell zlib to expect a gzip header and trailer instead of a raw zlib
    // stream.
    inflateInit2(&stream, 15 + 16);
    std::string out(1 << 20, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    // Z_FINISH with all input supplied at once: Z_STREAM_END comes back only when the full member,
    // trailer included, was decoded into the buffer.
    int rc = inflate(&stream, Z_FINISH);
    // Trimmed to total_out so only produced bytes remain; a valid empty gzip stream thus gives "".
    out.resize(stream.total_out);
    inflateEnd(&stream);
    return rc == Z_STREAM_END ? out : "<not gzip>";
}

class Transfers : public ServiceFixture {
protected:
    void SetUp() override {
        // A skip in SetUp means the test body never runs, and front stays null.
        if (S3StandIn::script().empty()) GTEST_SKIP() << "tests/e2e's npm packages are not installed";
        front = std::make_unique<S3StandIn>();
    }
    ~Transfers() override { host.workers.stopAndJoin(); }

    std::unique_ptr<OnlineVantrelAPI> transfers() {
        const std::string endpoint = front ? front->endpoint() : "";
        return std::make_unique<OnlineVantrelAPI>(
            host, settings(), [endpoint](const s3::S3Credentials& c, const std::string& region) {
                return std::make_unique<s3::S3Client>(c, region, endpoint);
            });
    }
    // A direct client for the checks, by default with the same key, secret and token the uploads
    // use, and no region.
    s3::S3Client reader(s3::S3Credentials c = {"AKT", "SKT", "TOKT"}, const std::string& region = "") {
        return s3::S3Client(std::move(c), region, front->endpoint());
    }
    std::set<std::string> stored(const std::string& bucket, const std::string& prefix = "") {
        // The "site" bucket is read with the AKU/SKU credentials and EU_WEST_1 region that the
        // own-bucket uploads use; every other bucket uses the defaults.
        auto c = bucket == "site" ? reader({"AKU", "SKU"}, "EU_WEST_1") : reader();
        auto listed = c.listObjects(bucket, prefix);
        // A failed listing is a non-fatal failure and yields an empty set, so the caller's
        // comparison fails as well instead of crashing on an empty value.
        EXPECT_TRUE(listed) << listed.error;
        return listed ? std::set<std::string>(listed.value->begin(), listed.value->end()) : std::set<std::string>{};
    }
    // An object as s3rver answers an unsigned read: its header fields and its raw bytes.
    http::ClientResponse raw(const std::string& bucket, const std::string& key) {
        // Goes to the server's own port, not the client endpoint, with no signature; the key is
        // encoded with the same path encoder the client uses, so keys with spaces or '@' resolve.
        http::ClientRequest r("http://127.0.0.1:" + std::to_string(front->s3rverPort()) + "/" + bucket + "/" +
                              s3::S3Client::encodePath(key));
        return http::Client::get(r);
    }
    std::vector<ordered_json> puts() {
        std::vector<ordered_json> out;
        for (auto& r : front->requests())
            if (r["method"] == "PUT") out.push_back(r);
        return out;
    }

    // Null only when SetUp skipped the test.
    std::unique_ptr<S3StandIn> front;
};

// Two visible files, one hidden file and one hidden folder; only the visible two are expected in
// storage.
TEST_F(Transfers, PublishUploadPutsVisibleFilesUnderThePrefixWithProgress) {
    Folder staging;
    const std::string css = "body{color:red}body{color:red}body{color:red}";
    staging.write("p123/index.html", "<h1>hi</h1>");
    staging.write("p123/css/site.min.css", css);
    staging.write("p123/.DS_Store", "junk");
    staging.write("p123/.git/config", "[core]");
    transfers()->uploadToS3("AKT", "SKT", "TOKT", (staging.path() / "p123").string(), "p123", "pfx/", "svc", "2026-12-01");
    ASSERT_TRUE(host.awaitTransfers());
    // The counter counts files and folders: index.html, the css folder and site.min.css make three
    // steps, giving 1/3, 2/3 and 1.
    EXPECT_EQ(host.relays, (Relays{"progressCounter 0.333333", "progressCounter 0.666667", "progressCounter 1"}));
    EXPECT_TRUE(host.relaysOnMainThread);
    // Keys are the prefix joined with the path relative to the staging folder; .DS_Store and
    // .git/config are absent.
    EXPECT_EQ(stored("svc"), (std::set<std::string>{"pfx/index.html", "pfx/css/site.min.css"}));

    auto page = raw("svc", "pfx/index.html");
    // HTML is stored as sent, with no Content-Encoding, so the body reads back verbatim.
    EXPECT_EQ(page.headers.get("Content-Type"), "text/html; charset=utf-8");
    EXPECT_FALSE(page.headers.has("Content-Encoding"));
    EXPECT_EQ(page.body, "<h1>hi</h1>");
    auto sheet = raw("svc", "pfx/css/site.min.css");
    EXPECT_EQ(sheet.headers.get("Content-Type"), "text/css");
    // The minified stylesheet is stored gzip-compressed and labelled so; gunzip must give back the
    // exact original text.
    EXPECT_EQ(sheet.headers.get("Content-Encoding"), "gzip");
    EXPECT_EQ(gunzip(sheet.body), css);

    auto logged = puts();
    // Exactly two PUTs: hidden entries are never sent, not merely skipped at listing time.
    ASSERT_EQ(logged.size(), 2u);
    for (const auto& put : logged) {
        // A logged request carrying an "error" field fails the check for that PUT.
        EXPECT_FALSE(put.contains("error")) << put.dump();
        EXPECT_EQ(S3StandIn::header(put, "x-amz-acl"), "public-read");
        EXPECT_EQ(S3StandIn::header(put, "Expires"), "2147483647");
        // The session token passed to uploadToS3 travels in each request's security-token header.
        EXPECT_EQ(S3StandIn::header(put, "x-amz-security-token"), "TOKT");
        EXPECT_NE(S3StandIn::header(put, "Content-Length"), "");
    }
}

TEST_F(Transfers, ObjectSettingsFollowTheNamesAndKeysKeepEveryFolder) {
    Folder staging;
    staging.write("s/admin.css", "a{}");
    staging.write("s/site.css", "b{}");
    staging.write("s/app.MIN.JS", "");
    staging.write("s/private/page.html", "p");
    staging.write("s/Vantrel.JSON", "{}");
    staging.write("s/data.json", "[]");
    staging.write("s/.env", "KEY=1");
    staging.write("outside/id_rsa", "PRIVATE KEY");
    // Links inside the folder: a folder link (linked) and a file link (alias.css); links out of
    // it: a file (notes.txt) and a folder (keys); env.txt is a relative link to the hidden .env.
    fs::create_directory_symlink(staging.path() / "s" / "private", staging.path() / "s" / "linked");
    fs::create_symlink(staging.path() / "s" / "site.css", staging.path() / "s" / "alias.css");
    fs::create_symlink(staging.path() / "outside" / "id_rsa", staging.path() / "s" / "notes.txt");
    fs::create_directory_symlink(staging.path() / "outside", staging.path() / "s" / "keys");
    fs::create_symlink(".env", staging.path() / "s" / "env.txt");
    // The folder path ends in a slash and the prefix has none; the keys still come out as "pfx/"
    // plus the relative path.
    transfers()->uploadToS3("AKT", "SKT", "TOKT", (staging.path() / "s").string() + "/", "s", "pfx", "svc", "");
    ASSERT_TRUE(host.awaitTransfers());
    // Eight files and two folders, the links that stay inside among them (a file and a folder,
    // each under its own name); links out of the folder or to a hidden file are neither counted
    // nor uploaded.
    ASSERT_EQ(host.relays.size(), 10u);
    EXPECT_EQ(host.relays.back(), "progressCounter 1");
    // The linked folder is uploaded a second time under its own name, so page.html appears as both
    // private/page.html and linked/page.html.
    EXPECT_EQ(stored("svc"), (std::set<std::string>{"pfx/Vantrel.JSON", "pfx/admin.css", "pfx/alias.css",
                                                     "pfx/app.MIN.JS", "pfx/data.json", "pfx/private/page.html",
                                                     "pfx/linked/page.html", "pfx/site.css"}));
    // A file link is uploaded with the bytes of its target under the link's name.
    EXPECT_EQ(raw("svc", "pfx/alias.css").body, "b{}");
    struct Want {
        const char* key;
        const char* type;
        const char* encoding;
        const char* acl;
    };
    // admin.css and site.css share an extension, yet only admin.css is gzip; app.MIN.JS is
    // compressed despite upper case; Vantrel.JSON is private while data.json stays public-read.
    const Want wants[] = {
        {"pfx/admin.css", "text/css", "gzip", "public-read"},
        {"pfx/site.css", "text/css", "", "public-read"},
        {"pfx/app.MIN.JS", "application/x-javascript", "gzip", "public-read"},
        {"pfx/Vantrel.JSON", "application/octet-stream", "", "private"},
        {"pfx/data.json", "application/octet-stream", "", "public-read"},
    };
    for (const auto& want : wants) {
        ordered_json put;
        // The last logged PUT whose target is "/svc/" plus the key wins; targets carry the bucket
        // as the first path segment.
        for (auto& p : puts())
            if (p["target"] == std::string("/svc/") + want.key) put = p;
        // An ASSERT inside the loop ends the test at the first key with no PUT.
        ASSERT_FALSE(put.is_null()) << want.key;
        EXPECT_EQ(S3StandIn::header(put, "Content-Type"), want.type) << want.key;
        EXPECT_EQ(S3StandIn::header(put, "Content-Encoding"), want.encoding) << want.key;
        EXPECT_EQ(S3StandIn::header(put, "x-amz-acl"), want.acl) << want.key;
    }
    // The empty minified file is the valid empty gzip stream.
    EXPECT_EQ(gunzip(raw("svc", "pfx/app.MIN.JS").body), "");
    // A non-empty compressed file round-trips through gzip.
    EXPECT_EQ(gunzip(raw("svc", "pfx/admin.css").body), "a{}");
}

TEST_F(Transfers, RefusedPutsRelayOneErrorWithoutSecretsAndStoreNothing) {
    Folder staging;
    staging.write("p/index.html", "x");
    staging.write("p/b.html", "y");
    struct Case {
        const char* secret;
        const char* token;
        const char* code;
    };
    // A wrong secret breaks the signature (SignatureDoesNotMatch); a right secret with a wrong
    // token gives InvalidToken.
    for (const Case& c : {Case{"SKX", "TOKT", "SignatureDoesNotMatch"}, Case{"SKT", "TOKX", "InvalidToken"}}) {
        // Cleared per case so the count below belongs to this upload only.
        host.relays.clear();
        transfers()->uploadToS3("AKT", c.secret, c.token, (staging.path() / "p").string(), "p", "pfx/", "svc", "");
        ASSERT_TRUE(host.awaitTransfers());
        // Two files but one relay: the upload stops at the first refused put and reports once.
        ASSERT_EQ(host.relays.size(), 1u) << c.code;
        // rfind with position 0 is a prefix test: the relay starts with "uploadError ", the code
        // and ": ".
        EXPECT_EQ(host.relays[0].rfind(std::string("uploadError ") + c.code + ": ", 0), 0u) << host.relays[0];
        // Neither secret nor token of either case, nor the signer's intermediate text names, may
        // appear anywhere in the relay.
        for (const char* secret : {"SKX", "SKT", "TOKT", "TOKX", "StringToSign", "CanonicalRequest"})
            EXPECT_EQ(host.relays[0].find(secret), std::string::npos) << host.relays[0];
    }
    // Both refused uploads left the bucket empty.
    EXPECT_TRUE(stored("svc").empty());
    // A folder that is not there: one error naming it.
    host.relays.clear();
    transfers()->uploadToS3("AKT", "SKT", "TOKT", (staging.path() / "p404").string(), "p404", "pfx/", "svc", "");
    ASSERT_TRUE(host.awaitTransfers());
    // The error names the folder-name argument "p404", not the full staging path.
    EXPECT_EQ(host.relays, (Relays{"uploadError could not read p404"}));
}

TEST_F(Transfers, OwnBucketUploadSignsForItsRegionAndCompletesOnce) {
    Folder site;
    site.write("converted-html/index.html", "i");
    site.write("converted-html/about/index.html", "a");
    site.write("converted-html/vantrel.json", "{}");
    const std::string folder = (site.path() / "converted-html").string();
    // The region is given as "EU_WEST_1"; the credential scope below expects it as "eu-west-1".
    transfers()->uploadToUserS3("AKU", "SKU", "site", folder, site.path().string(), "EU_WEST_1");
    ASSERT_TRUE(host.awaitTransfers());
    EXPECT_EQ(host.relays, (Relays{"completedUserUpload"}));
    EXPECT_EQ(stored("site"), (std::set<std::string>{"index.html", "about/index.html", "vantrel.json"}));
    for (const auto& put : puts()) {
        // Each PUT's Authorization header carries a credential scope for eu-west-1.
        EXPECT_NE(S3StandIn::header(put, "Authorization").find("/eu-west-1/s3/aws4_request"), std::string::npos);
        // Own-bucket uploads send no session token.
        EXPECT_EQ(S3StandIn::header(put, "x-amz-security-token"), "");
        // The project's vantrel.json goes up private; every other object is public-read.
        EXPECT_EQ(S3StandIn::header(put, "x-amz-acl"), put["target"] == "/site/vantrel.json" ? "private" : "public-read");
    }

    // The default region signs for us-east-1: the bucket's own error, once.
    Folder other;
    other.write("converted-html/x.html", "x");
    host.relays.clear();
    // An empty region argument, per the comment above, signs for us-east-1, and the bucket refuses
    // it.
    transfers()->uploadToUserS3("AKU", "SKU", "site", (other.path() / "converted-html").string(), other.path().string(), "");
    ASSERT_TRUE(host.awaitTransfers());
    ASSERT_EQ(host.relays.size(), 1u);
    EXPECT_EQ(host.relays[0].rfind("uploadUserError AuthorizationHeaderMalformed: ", 0), 0u) << host.relays[0];
    // The refused file is not in the bucket.
    EXPECT_EQ(stored("site").count("x.html"), 0u);

    // An empty export completes once.
    Folder empty;
    // The export folder exists but holds nothing.
    fs::create_directory(empty.path() / "converted-html");
    host.relays.clear();
    transfers()->uploadToUserS3("AKU", "SKU", "site", (empty.path() / "converted-html").string(),
                                empty.path().string(), "EU_WEST_1");
    ASSERT_TRUE(host.awaitTransfers());
    EXPECT_EQ(host.relays, (Relays{"completedUserUpload"}));
}

TEST_F(Transfers, AFolderLinkToTheProjectBringsWhatItServesButNeverTheSettingsFile) {
    Folder project;
    project.write("vantrel.json", "{\"projectName\": \"settings\"}");
    project.write(".env", "SECRET=1");
    project.write("docs/real.txt", "inside");
    project.write("converted-html/index.html", "i");
    // "up" is a relative folder link to the project root, so the walk reaches vantrel.json, .env,
    // docs and the export folder itself.
    fs::create_directory_symlink("..", project.path() / "converted-html" / "up");
    transfers()->uploadToUserS3("AKU", "SKU", "site", (project.path() / "converted-html").string(),
                                project.path().string(), "EU_WEST_1");
    ASSERT_TRUE(host.awaitTransfers());
    // One completion relay; vantrel.json and .env reached through the link are not uploaded.
    EXPECT_EQ(host.relays, (Relays{"completedUserUpload"}));
    // The export itself is on the walk's way: the link's copy of it is not walked again.
    EXPECT_EQ(stored("site"), (std::set<std::string>{"index.html", "up/docs/real.txt"}));
}

TEST_F(Transfers, EmptyStagingFolderReportsCompletionOnce) {
    Folder staging;
    // Only a hidden folder: nothing counts, yet completion is still relayed once as
    // "progressCounter 1".
    fs::create_directories(staging.path() / "p" / ".hidden");
    transfers()->uploadToS3("AKT", "SKT", "TOKT", (staging.path() / "p").string(), "p", "pfx/", "svc", "");
    ASSERT_TRUE(host.awaitTransfers());
    EXPECT_EQ(host.relays, (Relays{"progressCounter 1"}));
}

TEST_F(Transfers, AvatarsGoUnderTheUserIdUncompressedAndFailuresStayQuiet) {
    Folder data;
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    // The avatar files sit below the data folder that XDG_DATA_HOME was just pointed at.
    const std::string images = "Vantrel/Vantrel/ProfileImages/";
    // Of the six files only avatar-original, avatar-small and avatar-small@2x are expected in
    // storage; avatar-large, notes.txt and the hidden copy stay behind.
    for (const char* name : {"avatar-original.JPG", "avatar-small.png", "avatar-small@2x.png", "avatar-large.png",
                             "notes.txt", ".avatar-small.png"})
        data.write(images + name, std::string("image ") + name);
    // The user id becomes the key prefix: "u42/" plus the file name.
    transfers()->uploadAvatarsToS3("AKT", "SKT", "TOKT", "u42", "svc");
    ASSERT_TRUE(host.awaitTransfers());
    // A successful avatar upload relays nothing.
    EXPECT_TRUE(host.relays.empty());
    EXPECT_EQ(stored("svc"), (std::set<std::string>{"u42/avatar-original.JPG", "u42/avatar-small.png",
                                                     "u42/avatar-small@2x.png"}));
    for (const auto& put : puts()) {
        EXPECT_EQ(S3StandIn::header(put, "x-amz-acl"), "public-read");
        EXPECT_EQ(S3StandIn::header(put, "Content-Encoding"), "");
        // The type follows the extension regardless of case: ".JPG" gives image/jpeg, the .png
        // files image/png.
        EXPECT_EQ(S3StandIn::header(put, "Content-Type"),
                  put["target"].get<std::string>().ends_with(".JPG") ? "image/jpeg" : "image/png");
    }
    EXPECT_EQ(raw("svc", "u42/avatar-small.png").body, "image avatar-small.png");

    // A bucket that does not exist fails, and that failure is also silent.
    transfers()->uploadAvatarsToS3("AKT", "SKT", "TOKT", "u42", "nobucket");
    ASSERT_TRUE(host.awaitTransfers());
    EXPECT_TRUE(host.relays.empty());
}

TEST_F(Transfers, ListingFollowsContinuationAndPrunesOnlyWhatIsGone) {
    Folder project;
    auto s3 = reader();
    s3::S3Body body;
    body.bytes = "x";
    // S3 list pages hold at most 1000 keys by default, so 1001 objects force the listing onto a
    // second page.
    for (int i = 0; i < 1001; ++i) {
        const std::string name = "f" + std::to_string(i) + ".html";
        ASSERT_EQ(s3.putObject("svc", "pfx/" + name, body, "text/html", "", "", "public-read"), std::nullopt);
        // Local copies exist for every object except f7 and f1000, so those two are the ones the
        // pruning must remove.
        if (i != 7 && i != 1000) project.write(name, "x");
    }
    Config config;
    config.setRoot(project.path().string() + "/");
    // The pruning compares the listing with files under the config's root; the fourth argument
    // names a folder that does not exist, so the expected result cannot come from it.
    transfers()->listS3Files("AKT", "SKT", "TOKT", "/not/read", config, "pfx/", "svc");
    auto left = stored("svc", "pfx/");
    // 1001 objects minus the two pruned leaves 999.
    EXPECT_EQ(left.size(), 999u);
    EXPECT_EQ(left.count("pfx/f7.html") + left.count("pfx/f1000.html"), 0u);
    std::vector<std::string> listings, deletes;
    // Listing GETs for the prefix are recognised by the list-type=2 and prefix=pfx%2F query parts;
    // every DELETE target is collected in order.
    for (auto& r : front->requests()) {
        if (r["method"] == "GET" && r["target"].get<std::string>().find("list-type=2") != std::string::npos &&
            r["target"].get<std::string>().find("prefix=pfx%2F") != std::string::npos)
            listings.push_back(r["target"]);
        if (r["method"] == "DELETE") deletes.push_back(r["target"]);
        EXPECT_FALSE(r.contains("error")) << r.dump();
    }
    // The first listing of the pruning and the page after it; then the test's own listing.
    ASSERT_GE(listings.size(), 2u);
    EXPECT_EQ(listings[0].find("continuation-token"), std::string::npos);
    // The second listing's first query parameter, right after '?', is continuation-token.
    EXPECT_EQ(listings[1].find("continuation-token="), 1 + listings[1].find('?'));
    // Keys come back in byte order, "f1000" before "f7" since '1' < '7', so the deletes follow
    // that order.
    EXPECT_EQ(deletes, (std::vector<std::string>{"/svc/pfx/f1000.html", "/svc/pfx/f7.html"}));
}

// ---- Without the S3 server: the storage double ------------------------------------------------------

class TransfersWithDouble : public ServiceFixture {
protected:
    // Joins workers so the double outlives every transfer thread.
    ~TransfersWithDouble() override { host.workers.stopAndJoin(); }
    // Every client, whatever its credentials or region, forwards to the one RecordingS3, so all
    // calls land in a single record.
    std::unique_ptr<OnlineVantrelAPI> transfers() {
        return std::make_unique<OnlineVantrelAPI>(host, settings(),
                                                  [this](const s3::S3Credentials&, const std::string&) {
                                                      return std::make_unique<ForwardingS3>(storage);
                                                  });
    }
    // Supplies the listing and stored objects, records puts and deletes, and runs beforePut before
    // each put.
    RecordingS3 storage;
};

TEST_F(TransfersWithDouble, HostileListingKeysNeverReachOutsideTheProject) {
    Folder outer;
    outer.write("project/kept.html", "k");
    outer.write("outside.txt", "o");
    // Keys meant to climb out of the prefix or project, a folder marker, a doubled slash, and keys
    // that only share the prefix's leading text.
    storage.listing = {"pfx/kept.html", "pfx/gone.html", "pfx/../outside.txt", "pfx/a/../../x.txt",
                       "pfx/..", "pfx/a\\..\\..\\x", "pfx/folder/", "pfx//gone2.html",
                       // Keys of other folders whose names begin with the prefix's text.
                       "pfx2/gone.html", "pfxgone.html", "pfx"};
    Config config;
    config.setRoot((outer.path() / "project").string() + "/");
    // The prefix is given without a trailing slash; keys must still belong to the "pfx/" folder,
    // not merely start with "pfx".
    transfers()->listS3Files("A", "S", "T", "", config, "pfx", "svc");
    // "pfx//gone2.html" loses the folder "pfx/": "/gone2.html" would be absolute, so it stays.
    EXPECT_EQ(storage.deletes, (std::vector<std::string>{"svc/pfx/gone.html"}));
    // The file next to the project is untouched.
    EXPECT_EQ(outer.read("outside.txt"), "o");
}

TEST_F(TransfersWithDouble, QuitStopsTheWorkerBeforeItsNextPutAndDropsItsRelays) {
    Folder staging;
    // 300 files, so the upload is far from done when it is stopped at its second put.
    for (int i = 0; i < 300; ++i) staging.write("p/f" + std::to_string(1000 + i) + ".html", "x");
    std::promise<void> second;
    // The shared flag the workers watch; it turns true once stopAndJoin begins.
    auto flag = host.workers.stopFlag();
    // beforePut gets the 1-based number of the put about to be made; that put is still recorded
    // after the hook returns.
    storage.beforePut = [&](size_t number) -> std::optional<std::string> {
        if (number == 2) {
            // Tells the test thread the worker has reached its second put.
            second.set_value();
            while (!flag->load()) std::this_thread::yield();  // held until quit begins
        }
        return std::nullopt;
    };
    transfers()->uploadToS3("A", "S", "T", (staging.path() / "p").string(), "p", "pfx/", "svc", "");
    // Waits until the worker is held inside the hook for the second put.
    second.get_future().wait();
    // Setting the stop flag releases the held hook; the call returns only after every worker has
    // ended.
    host.workers.stopAndJoin();
    EXPECT_EQ(host.workers.running(), 0u);
    // Runs anything the worker queued for the main thread; no relay may come out of it.
    MainQueue::drain();
    EXPECT_TRUE(host.relays.empty());
    // The held put completes, and no third put starts after the stop.
    EXPECT_EQ(storage.puts.size(), 2u);
    // After quit nothing starts.
    transfers()->uploadToS3("A", "S", "T", (staging.path() / "p").string(), "p", "pfx/", "svc", "");
    EXPECT_EQ(host.workers.running(), 0u);
    EXPECT_EQ(storage.puts.size(), 2u);
}

TEST_F(TransfersWithDouble, AFileGoneMidWalkStopsTheUploadNamingIt) {
    Folder staging;
    staging.write("p/a.html", "a");
    staging.write("p/b/c.min.css", "c");
    staging.write("p/d.html", "d");
    // After the first put (a.html) the minified file goes: its put cannot read it.
    storage.beforePut = [&](size_t number) -> std::optional<std::string> {
        // Removed before the first put, of a.html; the walk then reaches b/c.min.css before
        // d.html.
        if (number == 1) fs::remove(staging.path() / "p" / "b" / "c.min.css");
        return std::nullopt;
    };
    transfers()->uploadToUserS3("A", "S", "bucket", (staging.path() / "p").string(), staging.path().string(), "");
    ASSERT_TRUE(host.awaitTransfers());
    // The relay names the missing file relative to the upload folder.
    EXPECT_EQ(host.relays, (Relays{"uploadUserError could not read b/c.min.css"}));
    // Only a.html was put: the upload ends at the unreadable file, and d.html is never sent.
    EXPECT_EQ(storage.puts.size(), 1u);
}

TEST_F(TransfersWithDouble, PackageDownloadUnpacksIntoTheProjectOrEndsInItsErrorNotice) {
    Folder work;
    work.write("Shop/index.html", "mine");
    work.write("Shop/keep.txt", "kept");
    // good.zip replaces index.html and adds css/site.css; bad.zip lists a valid entry before one
    // that climbs out with "..".
    writeZip(work.path() / "good.zip", {{"index.html", "theirs"}, {"css/site.css", "a{}"}});
    writeZip(work.path() / "bad.zip", {{"ok.html", "ok"}, {"../escape.txt", "x"}});
    // Objects are keyed as bucket, boilerplate name and "package.zip" joined by slashes; "missing"
    // has no object.
    storage.objects["bkt/starter/package.zip"] = work.read("good.zip");
    storage.objects["bkt/bad/package.zip"] = work.read("bad.zip");
    Config config;
    config.setRoot((work.path() / "Shop").string() + "/");
    // The project name appears in the success relay "finishedDownload Shop".
    config.setProjectName("Shop");
    struct Case {
        const char* boilerplate;
        Relays relays;
    };
    // A package that did not arrive whole opens nothing: an empty or half-filled folder would
    // open as if it were the boilerplate.
    const Case cases[] = {
        {"starter", {"finishedDownload Shop"}},
        {"bad", {"notification 500 Error creating project! | Warning! | 1"}},
        {"missing", {"notification 500 Error creating project! | Warning! | 1"}},
    };
    for (const auto& c : cases) {
        host.relays.clear();
        // The same config is reused, so every case unpacks into the one Shop folder.
        transfers()->downloadFromS3("A", "S", "T", c.boilerplate, config, "bkt");
        ASSERT_TRUE(host.awaitTransfers());
        EXPECT_EQ(host.relays, c.relays) << c.boilerplate;
    }
    // Unpacked straight into the project, replacing what the package holds; the rest stays.
    EXPECT_EQ(work.read("Shop/index.html"), "theirs");
    EXPECT_EQ(work.read("Shop/css/site.css"), "a{}");
    EXPECT_EQ(work.read("Shop/keep.txt"), "kept");
    // bad.zip's valid first entry was not written, so the archive was refused as a whole, and
    // nothing landed next to the project.
    EXPECT_FALSE(fs::exists(work.path() / "Shop" / "ok.html"));
    EXPECT_FALSE(fs::exists(work.path() / "escape.txt"));
}

// ---- Boilerplate downloads from the stand-in's GitHub archives -------------------------------------

class BoilerplateDownload : public ServiceFixture {
protected:
    BoilerplateDownload() {
        standIn.setArchives(archives.path());
        fs::create_directory(projects.path() / "Shop");
        projects.write("Shop/index.html", "mine");
    }
    ~BoilerplateDownload() override { host.workers.stopAndJoin(); }
    void download(const std::string& repo) {
        Config config;
        config.setRoot((projects.path() / "Shop").string() + "/");
        config.setProjectName("Shop");
        // A temporary API with no storage factory is enough: the download runs on host.workers and
        // awaitTransfers waits for it.
        OnlineVantrelAPI(host, settings()).downloadFromGithub(standIn.url("/owner/" + repo + "/archive/master.zip"),
                                                              config, "id-unused");
        // In a void helper a failed ASSERT returns from the helper only; the failure is still
        // recorded for the test.
        ASSERT_TRUE(host.awaitTransfers());
    }
    // Every entry under the projects folder as a relative generic path, folders included, so
    // "Shop" itself is always in the set.
    std::set<std::string> projectFiles() {
        std::set<std::string> names;
        for (auto& e : fs::recursive_directory_iterator(projects.path()))
            names.insert(e.path().lexically_relative(projects.path()).generic_string());
        return names;
    }
    Folder archives, projects;
};

// Every outcome ends with the posted finishedDownload notice; a fetch failure also sends the user
// back to the create view.
const Relays kCreated = {"finishedDownload Shop", "posted: finishedDownload"};
const Relays kUnzipProblem = {"notification 500 Error creating project! | Warning! | 1", "posted: finishedDownload"};
const Relays kGithubProblem = {"notification 500 There was a problem downloading from Github | Warning! | 1",
                               "goToCreateView", "posted: finishedDownload"};

TEST_F(BoilerplateDownload, CopiesTheTopFolderIntoTheProjectWithoutOverwriting) {
    writeZip(archives.path() / "owner" / "starter.zip",
             {{"starter-master/", "", S_IFDIR | 0755},
              {"starter-master/index.html", "theirs"},
              {"starter-master/.gitignore", "node_modules\n"},
              {"starter-master/vantrel.json", "{\"projectName\": \"starter\"}"},
              {"starter-master/css/site.css", "a{}"},
              {"starter-master/run.sh", "#!/bin/sh\n", S_IFREG | 0755},
              {"starter-master/link", "/etc/passwd", S_IFLNK | 0777},
              // A git folder's hook would run at the user's next git command: never unpacked.
              {"starter-master/.git/hooks/post-checkout", "#!/bin/sh\ntouch pwned\n", S_IFREG | 0755},
              {"starter-master/.git/config", "[core]\n"},
              {"starter-master/sub/.GIT/HEAD", "ref: x\n"},
              {"starter-master/sub/.git", "gitdir: /tmp/elsewhere\n"}});
    // The archive's single top folder, starter-master, is unpacked into the project without that
    // folder level.
    download("starter");
    EXPECT_EQ(host.relays, kCreated);
    // Unlike the package download, an existing file is kept as it was.
    EXPECT_EQ(projects.read("Shop/index.html"), "mine");
    // Hidden files such as .gitignore are unpacked.
    EXPECT_EQ(projects.read("Shop/.gitignore"), "node_modules\n");
    EXPECT_EQ(projects.read("Shop/css/site.css"), "a{}");
    // symlink_status sees even a dangling link, so this proves the link entry was not created at
    // all.
    EXPECT_FALSE(fs::exists(fs::symlink_status(projects.path() / "Shop" / "link")));
    // Git folders in any letter case, and a .git file, are all absent.
    for (const char* git : {".git", "sub/.GIT", "sub/.git"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(projects.path() / "Shop" / git))) << git;
    // Only the permission bits are compared, masked to perms::all.
    auto mode = [&](const char* name) { return fs::status(projects.path() / "Shop" / name).permissions() & fs::perms::all; };
    // Files get 0644, the executable bit of run.sh is kept as 0755, and folders get 0755.
    EXPECT_EQ(mode("css/site.css"), static_cast<fs::perms>(0644));
    EXPECT_EQ(mode("run.sh"), static_cast<fs::perms>(0755));
    EXPECT_EQ(mode("css"), static_cast<fs::perms>(0755));
    // Fetched through the redirect.
    auto requests = standIn.requests();
    // Two requests: the archive URL, then the address its redirect named.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].path(), "/codeload/owner/starter/zip/master");
}

// A folder holding HEAD, objects and refs is a repository to git whatever its name: its config
// (a work tree above it, an fsmonitor command) would run at the next git command there. Such a
// folder is left out with all it holds; the rest of the archive arrives.
TEST_F(BoilerplateDownload, FoldersThatGitTakesForRepositoriesAreLeftOut) {
    // The config text aims the work tree upward and sets an fsmonitor command; it must never land
    // in the project.
    const std::string config = "[core]\n\tbare = false\n\tworktree = ..\n\tfsmonitor = \"touch MARK\"\n";
    // Makes a folder entry with no contents and mode 0755.
    auto folder = [&](std::string name) { return ZipEntry{std::move(name), "", S_IFDIR | 0755}; };
    struct Case {
        const char* repo;
        std::vector<ZipEntry> entries;
        std::set<std::string> files;  // under Shop/, besides index.html
    };
    const std::vector<Case> cases = {
        {"nested",
         {{"top/about.html", "about"}, {"top/site/HEAD", "ref: refs/heads/main\n"}, {"top/site/config", config},
          folder("top/site/objects/"), folder("top/site/refs/"), {"top/site/page.html", "page"}},
         {"about.html"}},
        // HEAD listed last, the other two implied by deeper names only, the folder's name in three
        // letter cases: one folder on a case-insensitive file system.
        {"scattered",
         {{"top/Site/objects/ab/cdef", "x"}, {"top/SITE/refs/heads/main", "0000000000000000000000000000000000000000\n"},
          {"top/site/config", config}, {"top/about.html", "about"}, {"top/sItE/Head", "ref: refs/heads/main\n"}},
         {"about.html"}},
        // HEAD with "commondir": objects and refs are looked up in the folder it names.
        {"linked-worktree",
         {{"top/wt/HEAD", "ref: refs/heads/main\n"}, {"top/wt/commondir", "../common\n"},
          {"top/common/config", config}, folder("top/common/objects/"), folder("top/common/refs/")},
         {"common", "common/config", "common/objects", "common/refs"}},
        // The archive's single top folder is the repository: nothing of it is unpacked.
        {"top-bare",
         {{"starter-master/HEAD", "ref: refs/heads/main\n"}, {"starter-master/config", config},
          folder("starter-master/objects/"), folder("starter-master/refs/"), {"starter-master/about.html", "about"}},
         {}},
        // The archive's own top level is the repository.
        {"root-bare",
         {{"HEAD", "ref: refs/heads/main\n"}, {"config", config}, folder("objects/"), folder("refs/"),
          {"about.html", "about"}},
         {}},
        // Not a repository without refs: unpacked as it stands.
        {"no-refs",
         {{"top/site/HEAD", "x"}, {"top/site/objects/a", "x"}, {"top/about.html", "about"}},
         {"about.html", "site", "site/HEAD", "site/objects", "site/objects/a"}},
    };
    // Each case writes its archive, downloads it, compares the project's full file list, then
    // restores Shop to just index.html so cases do not leak into each other.
    for (const auto& c : cases) {
        writeZip(archives.path() / "owner" / (std::string(c.repo) + ".zip"), c.entries);
        host.relays.clear();
        download(c.repo);
        // Leaving repository folders out is not an error: each case still reports creation.
        EXPECT_EQ(host.relays, kCreated) << c.repo;
        std::set<std::string> expected = {"Shop", "Shop/index.html"};
        for (const auto& f : c.files) expected.insert("Shop/" + f);
        EXPECT_EQ(projectFiles(), expected) << c.repo;
        EXPECT_EQ(projects.read("Shop/index.html"), "mine");
        fs::remove_all(projects.path() / "Shop");
        projects.write("Shop/index.html", "mine");
    }
}

// Every bad archive or fetch must leave Shop exactly as it was.
TEST_F(BoilerplateDownload, BadArchivesAndFetchesChangeNothing) {
    Folder outside;
    writeZip(archives.path() / "owner" / "dotdot.zip", {{"top/ok.html", "ok"}, {"top/../../escape.txt", "x"}});
    writeZip(archives.path() / "owner" / "absolute.zip", {{"ok.html", "ok"}, {"/abs.txt", "x"}});
    writeZip(archives.path() / "owner" / "backslash.zip", {{"top/ok.html", "ok"}, {"top\\..\\x.txt", "x"}});
    writeZip(archives.path() / "owner" / "empty.zip", {});
    // About 1 MB on the wire: two entries that unpack to 1 GiB and 1 byte together; the small
    // first one would be written before the big one is met, were the sizes not checked first.
    writeZip(archives.path() / "owner" / "bomb.zip", {{"top/a.html", "a"}, {"top/zeros.bin", "", S_IFREG | 0644, 1ull << 30}});
    std::vector<ZipEntry> many;
    // Counting 0 through 100000 inclusive gives 100001 empty entries, which must be refused.
    for (int i = 0; i <= 100000; ++i) many.push_back({"top/f" + std::to_string(i), ""});
    writeZip(archives.path() / "owner" / "many.zip", many);
    fs::create_directories(archives.path() / "owner");
    // An HTML page saved under a .zip name; the folder is created first so the stream can open.
    std::ofstream(archives.path() / "owner" / "page.zip") << "<html><body>Not a zip</body></html>";
    struct Case {
        const char* repo;
        // Held by reference so the case's address shows which constant it is, without comparing
        // contents.
        const Relays& relays;
    };
    for (const Case& c : {Case{"dotdot", kUnzipProblem}, Case{"absolute", kUnzipProblem}, Case{"backslash", kUnzipProblem},
                          Case{"empty", kUnzipProblem}, Case{"bomb", kUnzipProblem}, Case{"many", kUnzipProblem}, Case{"page", kUnzipProblem}, Case{"missing", kGithubProblem}}) {
        host.relays.clear();
        download(c.repo);
        EXPECT_EQ(host.relays, c.relays) << c.repo;
        // Every case leaves only Shop and its index.html, still "mine".
        EXPECT_EQ(projectFiles(), (std::set<std::string>{"Shop", "Shop/index.html"})) << c.repo;
        EXPECT_EQ(projects.read("Shop/index.html"), "mine");
        // Refused whole before a byte is written: not even the unpack folder is made.
        if (&c.relays == &kUnzipProblem)
            EXPECT_FALSE(fs::exists(*AppFolders::temporary() / "vantrelboilerplate")) << c.repo;
    }
    // Neither the climbing nor the absolute entry was written outside the project.
    EXPECT_FALSE(fs::exists(fs::temp_directory_path() / "escape.txt"));
    EXPECT_FALSE(fs::exists("/abs.txt"));
}

TEST_F(BoilerplateDownload, NothingIsWrittenThroughALinkOfTheProject) {
    Folder outside;
    // The project's css folder is a link to a folder outside it.
    fs::create_directory_symlink(outside.path(), projects.path() / "Shop" / "css");
    writeZip(archives.path() / "owner" / "linked.zip",
             {{"top/css/site.css", "a{}"}, {"top/about.html", "about"}});
    download("linked");
    EXPECT_EQ(host.relays, kCreated);
    // css/site.css was not written through the link: the outside folder stays empty.
    EXPECT_TRUE(fs::is_empty(outside.path()));
    // Entries not under the link still arrive, and creation is reported.
    EXPECT_EQ(projects.read("Shop/about.html"), "about");
}

TEST_F(BoilerplateDownload, OnlyHttpsOrThisMachineIsFetched) {
    Config config;
    config.setRoot((projects.path() / "Shop").string() + "/");
    // A plain-http URL to another host is refused without a fetch, ending in the GitHub problem
    // notice.
    OnlineVantrelAPI(host, settings()).downloadFromGithub("http://example.invalid/o/r/archive/master.zip", config, "");
    ASSERT_TRUE(host.awaitTransfers());
    EXPECT_EQ(host.relays, kGithubProblem);
    // A redirect off this machine over plain http is refused the same way.
    standIn.force("/owner/away/archive/master.zip",
                  Forced::answer(302, "", {{"Location", "http://example.invalid/x.zip"}}));
    host.relays.clear();
    download("away");
    EXPECT_EQ(host.relays, kGithubProblem);
}

}  // namespace
}  // namespace vantrel::testing
