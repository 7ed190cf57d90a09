#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <stdexcept>
#include <thread>

#include "platform/s3/S3.h"
#include "platform/s3/S3StandIn.h"

namespace vantrel::s3 {
namespace {

using testing::S3StandIn;

TEST(S3Client, RegionsPickEndpointAndSigningRegionAndBucketsTheirAddressing) {
    struct Case {
        const char* region;
        const char* bucket;
        const char* url;
        const char* signing;
    };
    // Region names match only in upper case: empty, unknown or lower-case names fall back to the
    // global endpoint and us-east-1 signing. A bucket that is not one DNS label (a dot, underscore
    // or capitals, or a leading hyphen) moves into the path.
    const Case cases[] = {
        {"EU_WEST_1", "my-site", "https://my-site.s3.eu-west-1.amazonaws.com/a/b.html", "eu-west-1"},
        {"US_WEST_2", "my-site", "https://my-site.s3.us-west-2.amazonaws.com/a/b.html", "us-west-2"},
        {"SA_EAST_1", "my-site", "https://my-site.s3.sa-east-1.amazonaws.com/a/b.html", "sa-east-1"},
        {"AP_NORTHEAST_1", "my-site", "https://my-site.s3.ap-northeast-1.amazonaws.com/a/b.html", "ap-northeast-1"},
        {"US_WEST_1", "my-site", "https://my-site.s3.us-west-1.amazonaws.com/a/b.html", "us-west-1"},
        {"AP_SOUTHEAST_1", "my-site", "https://my-site.s3.ap-southeast-1.amazonaws.com/a/b.html", "ap-southeast-1"},
        {"US_EAST_1", "my-site", "https://my-site.s3.amazonaws.com/a/b.html", "us-east-1"},
        {"", "my-site", "https://my-site.s3.amazonaws.com/a/b.html", "us-east-1"},
        {"MARS_1", "my-site", "https://my-site.s3.amazonaws.com/a/b.html", "us-east-1"},
        {"eu_west_1", "my-site", "https://my-site.s3.amazonaws.com/a/b.html", "us-east-1"},
        // Not one DNS label: path style.
        {"", "my.site", "https://s3.amazonaws.com/my.site/a/b.html", "us-east-1"},
        {"EU_WEST_1", "my.site", "https://s3.eu-west-1.amazonaws.com/my.site/a/b.html", "eu-west-1"},
        {"", "My_Site", "https://s3.amazonaws.com/My_Site/a/b.html", "us-east-1"},
        {"", "-site", "https://s3.amazonaws.com/-site/a/b.html", "us-east-1"},
    };
    for (const auto& c : cases) {
        // An empty endpoint string means the endpoint comes from the region table.
        S3Client client({"AK", "SK"}, c.region, std::string());
        EXPECT_EQ(client.objectUrl(c.bucket, "a/b.html"), c.url) << c.region << " " << c.bucket;
        EXPECT_EQ(client.region().region, c.signing) << c.region;
    }
    // The endpoint setting: path style, the table's signing region kept.
    S3Client local({"AK", "SK"}, "EU_WEST_1", "http://127.0.0.1:9/");
    // With an explicit endpoint the bucket always goes in the path, even for a DNS-safe name like
    // "my-site".
    EXPECT_EQ(local.objectUrl("my-site", "a/b.html"), "http://127.0.0.1:9/my-site/a/b.html");
    // An empty key adds nothing after the bucket, and the query follows a "?".
    EXPECT_EQ(local.objectUrl("svc", "", "list-type=2&prefix="), "http://127.0.0.1:9/svc?list-type=2&prefix=");
    EXPECT_EQ(local.region().region, "eu-west-1");
}

TEST(S3Client, KeysAreEncodedByteByByteAndQueriesLikewiseWithTheSlash) {
    // encodePath keeps "/", "~", "_", "-" and "." as they are. A space becomes %20, not "+", a
    // plus is escaped, and each byte of a multi-byte character is escaped on its own.
    EXPECT_EQ(S3Client::encodePath("a b/c+d/é~_-.x"), "a%20b/c%2Bd/%C3%A9~_-.x");
    // Dot segments pass through untouched rather than being resolved, while "?", "#" and "%" are
    // escaped so they cannot end the path or be read as escapes.
    EXPECT_EQ(S3Client::encodePath("../x?y#z%"), "../x%3Fy%23z%25");
    // encodeQuery escapes the slash as well, because a prefix is sent as a query value.
    EXPECT_EQ(S3Client::encodeQuery("pfx/a b"), "pfx%2Fa%20b");
}

TEST(S3Client, ErrorBodiesGiveCodeAndMessageOnly) {
    const std::string body =
        "<?xml version=\"1.0\"?><Error><Code>SignatureDoesNotMatch</Code><Message>No match.</Message>"
        "<StringToSign>AWS4-HMAC-SHA256 secret scope</StringToSign><CanonicalRequest>x-amz-security-token:TOK"
        "</CanonicalRequest></Error>";
    // Only Code and Message are kept, so the signing material S3 echoes back (the string to sign,
    // the canonical request and the token in it) never reaches the caller.
    EXPECT_EQ(S3Client::errorOf(body), "SignatureDoesNotMatch: No match.");
    // A body that is not an S3 Error document, or an empty one, gives no error text.
    EXPECT_FALSE(S3Client::errorOf("<html>busy</html>"));
    EXPECT_FALSE(S3Client::errorOf(""));
    // No entity of the reply is fetched or expanded.
    EXPECT_FALSE(S3Client::errorOf("<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><Error><Code>&e;</Code></Error>")
                     .value_or("")
                     .starts_with("root"));
}

TEST(S3Client, ListingPagesDecodeKeysOnlyWhenTheReplySaysUrl) {
    auto plain = S3Client::parseListPage(
        "<ListBucketResult><IsTruncated>true</IsTruncated><NextContinuationToken>t1</NextContinuationToken>"
        "<Contents><Key>a%20b+c</Key></Contents></ListBucketResult>");
    // Without an EncodingType of url, keys are returned exactly as written, with "%20" and "+"
    // kept.
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->keys, std::vector<std::string>{"a%20b+c"});
    EXPECT_TRUE(plain->truncated);
    EXPECT_EQ(plain->nextToken, "t1");
    auto encoded = S3Client::parseListPage(
        "<ListBucketResult xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\"><EncodingType>url</EncodingType>"
        "<IsTruncated>false</IsTruncated><Contents><Key>a%20b+c%2Bd</Key></Contents></ListBucketResult>");
    ASSERT_TRUE(encoded);
    // With url encoding, "%20" and "+" both decode to a space and "%2B" to a plus, so
    // "a%20b+c%2Bd" becomes "a b c+d".
    EXPECT_EQ(encoded->keys, std::vector<std::string>{"a b c+d"});
    // Truncated without a token would loop for ever: refused.
    EXPECT_FALSE(S3Client::parseListPage("<ListBucketResult><IsTruncated>true</IsTruncated></ListBucketResult>"));
    // An Error document is not a listing page and is refused.
    EXPECT_FALSE(S3Client::parseListPage("<Error/>"));
}

class S3ClientAgainstFront : public ::testing::Test {
protected:
    void SetUp() override {
        if (S3StandIn::script().empty()) GTEST_SKIP() << "tests/e2e's npm packages are not installed";
        front = std::make_unique<S3StandIn>();
    }
    S3Client client(S3Credentials credentials, const std::string& region = "") {
        return S3Client(std::move(credentials), region, front->endpoint());
    }
    std::unique_ptr<S3StandIn> front;
};

TEST_F(S3ClientAgainstFront, PutGetListDeleteRoundTripSignedAndVerified) {
    auto s3 = client({"AKT", "SKT", "TOKT"});
    // The keys exercise a space, a plus, a non-ASCII letter, the "?" and "#" that encodePath must
    // escape, and an empty body.
    const std::vector<std::string> keys = {"pfx/index.html", "pfx/a b/c+d é.css", "pfx/q?x=1#y.txt", "pfx/empty"};
    for (const auto& key : keys) {
        S3Body body;
        body.bytes = key == "pfx/empty" ? "" : "bytes of " + key;
        EXPECT_EQ(s3.putObject("svc", key, body, "text/plain", "", "2147483647", "public-read"), std::nullopt) << key;
    }
    for (const auto& key : keys) {
        auto got = s3.getObject("svc", key);
        ASSERT_TRUE(got) << key << ": " << got.error;
        EXPECT_EQ(*got.value, key == "pfx/empty" ? "" : "bytes of " + key);
    }
    auto listed = s3.listObjects("svc", "pfx/");
    ASSERT_TRUE(listed) << listed.error;
    EXPECT_EQ(std::set<std::string>(listed.value->begin(), listed.value->end()),
              std::set<std::string>(keys.begin(), keys.end()));
    EXPECT_EQ(s3.deleteObject("svc", "pfx/a b/c+d é.css"), std::nullopt);
    EXPECT_EQ(s3.deleteObject("svc", "pfx/index.html"), std::nullopt);
    // Deleting two of the four keys leaves two in the listing.
    EXPECT_EQ(s3.listObjects("svc", "pfx/").value->size(), 2u);
    const auto gone = s3.getObject("svc", "pfx/index.html").error;
    // rfind with position 0 succeeds only at the start, so this is a prefix test on the error
    // text.
    EXPECT_EQ(gone.rfind("NoSuchKey: ", 0), 0u) << gone;

    // Every request reached s3rver: the front verified each signature.
    for (const auto& request : front->requests()) {
        EXPECT_FALSE(request.contains("error")) << request.dump();
        EXPECT_EQ(S3StandIn::header(request, "x-amz-security-token"), "TOKT");
        EXPECT_EQ(S3StandIn::header(request, "x-amz-content-sha256"), request["bodySha256"]);
        EXPECT_EQ(S3StandIn::header(request, "Transfer-Encoding"), "");
    }
}

TEST_F(S3ClientAgainstFront, FileBodiesAreHashedFirstAndGetsGoIntoFiles) {
    // The process id in the folder name keeps concurrent runs of the suite apart.
    const auto folder = std::filesystem::temp_directory_path() / ("vantrel-s3-files-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // The size, 3 MiB plus 17, is not a round block size. Each byte is i*31 % 251, so for i = 9 it
    // is 279 % 251 = 28, which makes a misplaced block show up in the comparison.
    std::string big(3 * 1024 * 1024 + 17, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 % 251);
    std::ofstream(folder / "big.bin", std::ios::binary) << big;
    auto s3 = client({"AKT", "SKT", "TOKT"});
    S3Body body;
    body.file = folder / "big.bin";
    EXPECT_EQ(s3.putObject("svc", "big.bin", body, "application/octet-stream", "", "", "private"), std::nullopt);
    EXPECT_EQ(s3.getObject("svc", "big.bin", folder / "copy.bin"), std::nullopt);
    std::ifstream in(folder / "copy.bin", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), big);
    // The downloaded copy is readable and writable by its owner only.
    EXPECT_EQ(std::filesystem::status(folder / "copy.bin").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // A missing object leaves no file behind.
    auto missing = s3.getObject("svc", "nothing.bin", folder / "none.bin");
    // For a download into a file, getObject gives an optional error text, so a present value means
    // the request failed.
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->rfind("NoSuchKey: ", 0), 0u);
    EXPECT_FALSE(std::filesystem::exists(folder / "none.bin"));
    body.file = folder / "gone.bin";
    // A body file that cannot be read fails locally with "could not read" and the path.
    EXPECT_EQ(s3.putObject("svc", "gone.bin", body, "", "", "", ""), "could not read " + (folder / "gone.bin").string());
    std::filesystem::remove_all(folder);
}

TEST_F(S3ClientAgainstFront, RefusalsComeBackAsCodeAndMessageWithoutWhatS3Echoes) {
    struct Case {
        S3Credentials credentials;
        const char* region;
        const char* bucket;
        const char* code;
    };
    const Case cases[] = {
        {{"AKT", "SKX", "TOKT"}, "", "svc", "SignatureDoesNotMatch"},
        {{"AKT", "SKT", "TOKX"}, "", "svc", "InvalidToken"},
        {{"AKT", "SKT"}, "", "svc", "InvalidToken"},
        {{"AKX", "SKT", "TOKT"}, "", "svc", "InvalidAccessKeyId"},
        {{"AKU", "SKU"}, "", "site", "AuthorizationHeaderMalformed"},
        {{"AKU", "SKU"}, "US_WEST_2", "site", "AuthorizationHeaderMalformed"},
        {{"AKU", "SKU"}, "EU_WEST_1", "nobucket", "NoSuchBucket"},
    };
    for (const auto& c : cases) {
        auto s3 = client(c.credentials, c.region);
        S3Body body;
        body.bytes = "x";
        auto error = s3.putObject(c.bucket, "k.txt", body, "text/plain", "", "", "public-read");
        ASSERT_TRUE(error) << c.code;
        EXPECT_EQ(error->rfind(std::string(c.code) + ": ", 0), 0u) << *error;
        // No error text may contain either secret, either token, or the signing material S3
        // echoes.
        for (const char* secret : {"SKX", "SKT", "TOKT", "TOKX", "StringToSign", "CanonicalRequest", "AWS4"})
            EXPECT_EQ(error->find(secret), std::string::npos) << *error;
    }
    // Signed for the bucket's region, the same keys pass.
    S3Body body;
    body.bytes = "x";
    EXPECT_EQ(client({"AKU", "SKU"}, "EU_WEST_1").putObject("site", "k.txt", body, "text/plain", "", "", "private"),
              std::nullopt);
}

TEST(S3ClientTransport, AClosedPortGivesTheTransportText) {
    // The transport error must name the host it tried, and must not contain the secret key.
    S3Client s3({"AK", "SK"}, "", "http://127.0.0.1:1");
    auto error = s3.deleteObject("svc", "k");
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("127.0.0.1"), std::string::npos) << *error;
    EXPECT_EQ(error->find("SK"), std::string::npos);
}

TEST(S3Client, FolderPrefixesEndAtASlash) {
    // folderPrefix collapses any run of trailing slashes to one, and an empty folder gives an
    // empty prefix.
    EXPECT_EQ(folderPrefix("u1/shop"), "u1/shop/");
    EXPECT_EQ(folderPrefix("u1/shop//"), "u1/shop/");
    EXPECT_EQ(folderPrefix(""), "");
    const struct {
        const char* key;
        std::optional<std::string> rest;
    } cases[] = {
        {"u1/shop/a/b.css", "a/b.css"},
        {"u1/shopping/a.css", std::nullopt},  // another folder whose name begins alike
        {"u1/shop2/a.css", std::nullopt},
        {"u1/shop", std::nullopt},
        {"u1/shop/", std::nullopt},
        {"u1/shop//a", "/a"},
    };
    // Both spellings of the prefix must agree: a key belongs to the folder only when it continues
    // past the slash, and the rest may itself begin with "/". An empty prefix takes every key
    // whole.
    for (const char* prefix : {"u1/shop", "u1/shop/"})
        for (const auto& c : cases) EXPECT_EQ(keyInFolder(c.key, prefix), c.rest) << prefix << " " << c.key;
    EXPECT_EQ(keyInFolder("any/key", ""), "any/key");
}

// A server on 127.0.0.1 for the stores below: one connection at a time; it reads the head of the
// request, hands the connection to `answer` (with the flag that is set once the server is going)
// and closes it. Members of a store that `answer` uses come before the server, which is the last.
class LoopbackServer {
public:
    using Answer = std::function<void(int fd, const std::atomic<bool>& done)>;
    explicit LoopbackServer(Answer answer) : answer_(std::move(answer)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listener_, 8) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("no listening socket");
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // done_ is set first so a running answer can end. shutdown makes the blocked accept4 fail,
    // which returns serve. The join comes before close, so the listener is not closed while the
    // thread may still use it.
    ~LoopbackServer() {
        done_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Sets the flag that `answer` is given, before the server goes.
    void finish() { done_ = true; }

private:
    void serve() {
        for (;;) {
            // Returns once accept fails, which happens after the destructor's shutdown.
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            std::string request;
            char buffer[4096];
            // Reads only until the blank line ending the head, or until the peer closes or the
            // read fails. The request itself is never parsed.
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n <= 0) break;
                request.append(buffer, static_cast<size_t>(n));
            }
            // answer runs on the server thread, so a slow answer holds back every later
            // connection.
            answer_(fd, done_);
            ::close(fd);
        }
    }
    Answer answer_;
    int listener_ = -1;
    int port_ = 0;
    // Written by the test thread through finish or the destructor and read by answer on the server
    // thread, hence atomic.
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// A store that answers every listing with one more truncated page, on 127.0.0.1: one connection
// at a time, closed after each answer. `hold` keeps a page unanswered until the store goes.
class EndlessListing {
public:
    std::string endpoint() const { return server_.endpoint(); }
    // Counts pages requested, numbered from 0.
    std::atomic<int> pages{0};
    // At -1 no page is held.
    std::atomic<int> holdAt{-1};                     // the page number that is never answered
    std::function<void(int)> onPage = [](int) {};   // runs as each page is asked for

private:
    void answer(int fd, const std::atomic<bool>& done) {
        // The post-increment gives the first request page 0.
        const int page = pages++;
        onPage(page);
        // Sends nothing and keeps reading until the client closes or the store is going; only then
        // is the connection closed.
        if (page == holdAt) {
            char buffer[4096];
            while (!done && ::read(fd, buffer, sizeof buffer) > 0) {
            }
            return;
        }
        // Every page says it is truncated and carries a new token "t<n>" and one key "k<n>", so
        // the listing never ends on its own.
        const std::string body = "<ListBucketResult><IsTruncated>true</IsTruncated><NextContinuationToken>t" +
                                 std::to_string(page) + "</NextContinuationToken><Contents><Key>k" +
                                 std::to_string(page) + "</Key></Contents></ListBucketResult>";
        const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\nContent-Length: " +
                                   std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        (void)!::write(fd, answer.data(), answer.size());
    }
    // Declared last, so pages, holdAt and onPage exist before the server thread starts and outlive
    // it when the store is destroyed.
    LoopbackServer server_{[this](int fd, const std::atomic<bool>& done) { answer(fd, done); }};
};

TEST(S3ClientListing, AnEndlessListingEndsAtItsPageCap) {
    EndlessListing store;
    S3Client s3({"AK", "SK"}, "", store.endpoint());
    // The listing fails with an error that mentions 1000 pages, and the store saw exactly
    // kMostListingPages requests, so the cap stops the client before it asks again.
    auto listed = s3.listObjects("svc", "pfx/");
    EXPECT_FALSE(listed);
    EXPECT_NE(listed.error.find("1000 pages"), std::string::npos) << listed.error;
    EXPECT_EQ(store.pages.load(), kMostListingPages);
}

TEST(S3ClientListing, AStopEndsTheListingBetweenPagesAndInThePageUnderWay) {
    // Between pages: the stop comes while the fifth page is answered.
    {
        EndlessListing store;
        auto stop = std::make_shared<std::atomic<bool>>(false);
        // onPage runs before the page is answered, so the stop is set during page 4, the fifth.
        // The client sees it before asking for a sixth, leaving 5 pages served.
        store.onPage = [&](int page) {
            if (page == 4) *stop = true;
        };
        S3Client s3({"AK", "SK"}, "", store.endpoint());
        s3.stopWhen(stop);
        auto listed = s3.listObjects("svc", "pfx/");
        EXPECT_EQ(listed.error, "stopped");
        EXPECT_EQ(store.pages.load(), 5);
    }
    // In a page the store never answers (the 60 s stall limit would hold it far longer).
    EndlessListing store;
    // The third page, number 2, is held, so the stop must interrupt a request that is waiting for
    // its answer.
    store.holdAt = 2;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    std::promise<void> heldPromise;
    auto held = heldPromise.get_future();
    store.onPage = [&](int page) {
        if (page == 2) heldPromise.set_value();
    };
    S3Client s3({"AK", "SK"}, "", store.endpoint());
    s3.stopWhen(stop);
    // The listing runs on another thread, so this thread can set the stop while the request is
    // held.
    auto listing = std::async(std::launch::async, [&] { return s3.listObjects("svc", "pfx/"); });
    // The stop is only meaningful once the held page has been asked for.
    ASSERT_EQ(held.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    *stop = true;
    ASSERT_EQ(listing.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the stop was not heard";
    EXPECT_EQ(listing.get().error, "stopped");
}

}  // namespace
}  // namespace vantrel::s3

namespace vantrel::s3 {
namespace {

// A store whose every answer drips: a 200 head announcing 64 KiB, then one byte every 100 ms
// until the client goes (the stall limit never ends it). `requests` counts the requests taken.
class DrippingStore {
public:
    std::string endpoint() const { return server_.endpoint(); }
    // Ends the answer under way (a short body) and serves nothing more.
    void hangUp() { server_.finish(); }
    std::atomic<int> requests{0};
    std::atomic<int> dripped{0};  // bytes of the answer under way sent

private:
    // The head declares 65536 bytes but is followed by one byte and then a byte every 100 ms, so
    // the body would take about 6500 seconds to finish; only the client leaving, or done, ends it.
    void answer(int fd, const std::atomic<bool>& done) {
        ++requests;
        // Reset for each request, so the test's wait counts only the answer under way.
        dripped = 0;
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\nContent-Length: 65536\r\n\r\n ";
        // MSG_NOSIGNAL turns a write to a closed client into a failed send instead of a SIGPIPE.
        bool open = ::send(fd, head.data(), head.size(), MSG_NOSIGNAL) > 0;
        while (open && !done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            open = ::send(fd, " ", 1, MSG_NOSIGNAL) == 1;
            if (open) ++dripped;
        }
    }
    LoopbackServer server_{[this](int fd, const std::atomic<bool>& done) { answer(fd, done); }};
};

TEST(S3ClientStop, EveryRequestUnderWayEndsAtTheStopAndNoneBeginsAfterIt) {
    const auto file = std::filesystem::temp_directory_path() / ("s3-stop-" + std::to_string(::getpid()));
    std::ofstream(file) << "file body";
    const auto saved = file.string() + ".saved";
    using Run = std::function<std::string(S3Client&)>;
    // A success maps to "no error", so it can never equal "stopped".
    const auto errorOf = [](const std::optional<std::string>& e) { return e.value_or("no error"); };
    // Each kind of request the client makes, each returning its error text for comparison.
    const std::pair<const char*, Run> requests[] = {
        {"put of bytes", [&](S3Client& s) { return errorOf(s.putObject("b", "k", S3Body{"bytes", {}}, "text/plain", "", "", "")); }},
        {"put of a file", [&](S3Client& s) { return errorOf(s.putObject("b", "k", S3Body{"", file}, "", "", "", "")); }},
        {"copy", [&](S3Client& s) { return errorOf(s.copyObject("b", "from", "to")); }},
        {"delete", [&](S3Client& s) { return errorOf(s.deleteObject("b", "k")); }},
        {"get into memory", [&](S3Client& s) { return s.getObject("b", "k").error; }},
        {"get into a file", [&](S3Client& s) { return errorOf(s.getObject("b", "k", saved)); }},
        {"listing", [&](S3Client& s) { return s.listObjects("b", "p/").error; }},
    };
    for (const auto& [name, run] : requests) {
        // A fresh store for each kind keeps requests counting only that kind's traffic.
        DrippingStore store;
        auto stop = std::make_shared<std::atomic<bool>>(false);
        S3Client s3({"AK", "SK"}, "", store.endpoint());
        s3.stopWhen(stop);
        // run is captured by value, so the async task holds its own copy.
        auto pending = std::async(std::launch::async, [&, run = run] { return run(s3); });
        // Wait until bytes of the answer arrive, then stop.
        while (store.dripped.load() < 2 && pending.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        }
        *stop = true;
        // If the stop is not heard within 20 seconds, hangUp ends the drip so the request can
        // return; the failure is recorded and the next kind runs.
        if (pending.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            store.hangUp();
            ADD_FAILURE() << name << ": the stop was not heard";
            pending.wait();
            continue;
        }
        EXPECT_EQ(pending.get(), "stopped") << name;
        // A download into a file that was stopped leaves no file behind.
        EXPECT_FALSE(std::filesystem::exists(saved)) << name;
        // A request after the stop is not sent.
        EXPECT_EQ(run(s3), "stopped") << name;
        // The store saw one request, so the run after the stop never reached it.
        EXPECT_EQ(store.requests.load(), 1) << name;
    }
    // Removes the body file once every kind has run.
    std::filesystem::remove(file);
}

}  // namespace
}  // namespace vantrel::s3
