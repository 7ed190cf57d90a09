// The model source fetch against real local servers.
#include <gtest/gtest.h>

#include "service/LocalServers.h"
#include "preview/TempProject.h"
#include "service/ModelSourceFetch.h"

namespace vantrel {
namespace {

TEST(ModelSourceFetch, Urls) {
    // Each case is (service, path, expected URL). Repeated slashes are merged, a leading slash on
    // the path is dropped and ".json" is appended. Non-ASCII text and spaces are percent-encoded
    // as UTF-8 bytes, and with an empty service a full URL in path is used as given.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"http://h:1/src/", "index", "http://h:1/src/index.json"},
        {"http://h:1/src", "blog/post", "http://h:1/src/blog/post.json"},
        {"http://h:1/src//", "/a", "http://h:1/src/a.json"},
        {"http://h:1/", "caf\xC3\xA9 x", "http://h:1/caf%C3%A9%20x.json"},
        {"", "HTTP://h/m.json?x=1", "HTTP://h/m.json?x=1"},
    };
    for (const auto& [service, path, url] : cases)
        EXPECT_EQ(HttpModelSource::urlFor({{"path", path}, {"service", service}}), url) << path;
}

TEST(ModelSourceFetch, AnswersOnlyA200ThatIsNotNullAndIsUtf8Text) {
    testing::TempProject files;
    files.write("src/index.json", R"({"title":"Remote"})");
    files.write("src/empty.json", "null");
    files.write("src/latin.json", "{\"title\":\"Caf\xE9 cr\xE8me\"}");  // Latin-1: not UTF-8 text
    // A model at the cap is read; one byte more is not.
    const std::string padding(HttpModelSource::kMostBytes - 2, ' ');
    files.write("src/largest.json", "[" + padding + "]");
    files.write("src/larger.json", "[ " + padding + "]");
    // The server's root is the temporary folder, so /src/... URLs reach the files written above.
    testing::StaticFileServer server(files.root());
    std::string base = "http://127.0.0.1:" + std::to_string(server.port()) + "/src/";
    HttpModelSource source;
    EXPECT_EQ(source.sourceService({{"path", "index"}, {"service", base}}), R"({"title":"Remote"})");
    // With an empty service, path is taken as the whole URL.
    EXPECT_EQ(source.sourceService({{"path", base + "index.json"}, {"service", ""}}), R"({"title":"Remote"})");
    // A body of JSON null gives the empty string, just as a missing file does.
    EXPECT_EQ(source.sourceService({{"path", "empty"}, {"service", base}}), "");
    EXPECT_EQ(source.sourceService({{"path", "missing"}, {"service", base}}), "");
    EXPECT_EQ(source.sourceService({{"path", "latin"}, {"service", base}}), "");
    EXPECT_EQ(source.sourceService({{"path", "largest"}, {"service", base}}).size(), HttpModelSource::kMostBytes);
    EXPECT_EQ(source.sourceService({{"path", "larger"}, {"service", base}}), "");
    server.stop();
    // Once the server is stopped, the connection is refused and the fetch gives the empty string.
    EXPECT_EQ(source.sourceService({{"path", "index"}, {"service", base}}), "");
}

TEST(ModelSourceFetch, UnreachableOrSilentSourcesGiveNothing) {
    testing::SilentListener silent;
    HttpModelSource quick(1000, 1000);
    // The silent listener accepts but never replies, so the fetch has to give up on its own and
    // return nothing.
    EXPECT_EQ(quick.sourceService({{"path", "x"}, {"service", "http://127.0.0.1:" + std::to_string(silent.port())}}), "");
    EXPECT_EQ(quick.sourceService({{"path", "x"}, {"service", "http://127.0.0.1:" + std::to_string(testing::closedPort())}}), "");
    // A file: URL gives nothing, even when the path names a readable local file.
    EXPECT_EQ(quick.sourceService({{"path", "file:///etc/passwd"}, {"service", ""}}), "");
}

}  // namespace
}  // namespace vantrel
