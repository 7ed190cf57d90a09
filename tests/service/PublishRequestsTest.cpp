// The publish and published-project requests against the in-process stand-in: paths, forms,
// header order, and what reaches each handler shape.
#include <gtest/gtest.h>

#include "core/QueryPairs.h"
#include "service/LocalServers.h"
#include "service/ServiceFixture.h"

namespace vantrel::testing {
namespace {

// The full header list in order, with the form content type first and only once; headersOf
// compares order too.
const Fields kTypedAccount = {{"content-type", "application/x-www-form-urlencoded"},
                              {"Accept", "application/json"},
                              {"Authorization", "JsonWebToken token"},
                              {"Authorization-Token", "T1"}};

// The description holds "&" and spaces so that the tests can check the form encoding.
Config project(std::optional<std::string> publishedId, std::optional<std::string> password = std::nullopt) {
    ConfigValues v;
    v.projectName = "Shop";
    v.projectDescription = "Tea & cake";
    v.publishedId = std::move(publishedId);
    v.password = std::move(password);
    return Config(std::move(v));
}

TEST_F(ServiceFixture, PublishSendsItsFiveFieldsEncodedWithTheFormTypeOnceAndFirst) {
    host.setToken("T1");
    api()->pushProject(project(std::nullopt), full());
    ASSERT_TRUE(await(1));
    auto r = last();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/v2/publish");
    // The five fields always appear in this order: "&" is encoded as %26 and a space as %20, and
    // an id, domain or password that is absent is sent empty.
    EXPECT_EQ(r.body, "name=Shop&description=Tea%20%26%20cake&id=&domain=&password=");
    EXPECT_EQ(headersOf(r), kTypedAccount);
    ASSERT_EQ(deliveries[0].status, 200);
    EXPECT_EQ(deliveries[0].reply->value("Id", ""), "p42") << "a first publish gets the service's id";
    EXPECT_FALSE(deliveries[0].reply->contains("LastPushDateTime"));

    // A password holding the form's separators arrives whole; an empty published id is sent empty.
    ConfigValues v = *project("").snapshot();
    v.domain = "tea.example.test";
    v.password = "a&b=c+d";
    api()->pushProject(Config(v), full());
    ASSERT_TRUE(await(2));
    // splitQueryPairs decodes the body, so comparing the password shows that the separators inside
    // it were encoded and came back whole.
    ordered_json fields = splitQueryPairs(last().body);
    EXPECT_EQ(fields["id"], "");
    EXPECT_EQ(fields["domain"], "tea.example.test");
    EXPECT_EQ(fields["password"], "a&b=c+d");
    EXPECT_EQ(deliveries[1].status, 200) << deliveries[1].reply->dump();

    // The completion names the id; the next publish of that id learns when it was last pushed.
    api()->completePushProject(project("p42"), full());
    ASSERT_TRUE(await(3));
    EXPECT_EQ(last().target, "/v2/completepublish");
    // The completion form carries only the name and the id.
    EXPECT_EQ(last().body, "name=Shop&id=p42");
    EXPECT_EQ(headersOf(last()), kTypedAccount);
    EXPECT_EQ(deliveries[2].status, 200);
    api()->pushProject(project("p42"), full());
    ASSERT_TRUE(await(4));
    EXPECT_EQ(splitQueryPairs(last().body)["id"], "p42");
    EXPECT_TRUE(deliveries[3].reply->contains("LastPushDateTime"));
}

TEST_F(ServiceFixture, PublishedProjectGetsUseTheirPathsAndHeaders) {
    host.setToken("T1");
    // Each case gives a call, the request target it must produce, and the exact headers it must
    // send.
    struct Case {
        std::function<void(VantrelAPI&)> call;
        std::string target;
        Fields headers;
    };
    // An empty object makes loadProjects ask for page 1, and deletePublished percent-encodes the
    // id. downloadPublished is the only GET here that sends the form content type.
    const Case cases[] = {
        {[&](VantrelAPI& a) { a.getProductUrl("p7", full()); }, "/v2/getprojecturl?id=p7", accountHeaders("T1")},
        {[&](VantrelAPI& a) { a.loadProjects(ordered_json::object(), replyOnly()); }, "/v2/getpublished?page=1",
         accountHeaders("T1")},
        {[&](VantrelAPI& a) { a.loadProjects({{"page", "2"}}, replyOnly()); }, "/v2/getpublished?page=2",
         accountHeaders("T1")},
        {[&](VantrelAPI& a) {
             // deletePublished takes a handler of error and response with no parsed reply, so the
             // delivery records only the status and leaves the reply empty.
             a.deletePublished({{"projectId", "p/8&x"}}, [this](auto e, auto s) {
                 deliveries.push_back({std::nullopt, e, s ? std::optional<int>(s->status) : std::nullopt, true});
             });
         },
         "/v2/deletepublished?id=p%2F8%26x", accountHeaders("T1")},
        {[&](VantrelAPI& a) { a.downloadPublished({{"projectId", "p7"}}, full()); }, "/v2/downloadPublished?id=p7",
         kTypedAccount},
    };
    // n counts the requests made so far; await(n) waits for that many deliveries.
    size_t n = 0;
    for (const Case& c : cases) {
        c.call(*api());
        ASSERT_TRUE(await(++n)) << c.target;
        EXPECT_EQ(last().method, "GET") << c.target;
        EXPECT_EQ(last().target, c.target);
        EXPECT_EQ(last().body, "") << c.target;
        EXPECT_EQ(headersOf(last()), c.headers) << c.target;
        // None of the calls ends in a transport error, not even the one answered with a 404.
        EXPECT_FALSE(deliveries.back().error) << c.target;
    }
    EXPECT_EQ(deliveries[0].status, 200);
    EXPECT_EQ(deliveries[0].reply->value("Message", ""), "https://sites.example.test/p7");
    EXPECT_EQ((*deliveries[1].reply)["TotalRecords"], 2);
    EXPECT_TRUE((*deliveries[1].reply)["Projects"][0]["Description"].is_null());
    EXPECT_TRUE((*deliveries[2].reply)["Projects"].empty());
    EXPECT_EQ(deliveries[3].status, 404) << "the id went whole, so the stand-in did not know it";
    EXPECT_FALSE(deliveries[3].reply) << "the deletion never reads the body";
    EXPECT_EQ(deliveries[4].status, 200);
    EXPECT_EQ(deliveries[4].reply->value("AmazonPrefix", ""), "u1/shop/");
}

// On a transport failure each shape gets the error alone.
TEST_F(ServiceFixture, PublishRequestsDeliverATransportErrorOnce) {
    host.setToken("T1");
    ServiceSettings s = settings();
    // closedPort gives an address that refuses connections, so every request fails in transport.
    s.apiBaseUrl = "http://127.0.0.1:" + std::to_string(closedPort()) + "/v2";
    api(s)->pushProject(project(std::nullopt), full());
    api(s)->completePushProject(project("p42"), full());
    api(s)->getProductUrl("p42", full());
    api(s)->downloadPublished({{"projectId", "p42"}}, full());
    api(s)->loadProjects(ordered_json::object(), replyOnly());
    api(s)->deletePublished({{"projectId", "p42"}}, [this](auto e, auto r) {
        deliveries.push_back({std::nullopt, e, r ? std::optional<int>(r->status) : std::nullopt, true});
    });
    ASSERT_TRUE(await(6));
    // Draining the main queue after six deliveries lets any extra delivery arrive, so the size
    // check below shows each handler was called exactly once.
    MainQueue::drain();
    ASSERT_EQ(deliveries.size(), 6u);
    for (const auto& d : deliveries) {
        EXPECT_TRUE(d.error);
        EXPECT_FALSE(d.reply);
        EXPECT_FALSE(d.status);
        // Every handler ran on the main thread, including the ones called for a failed request.
        EXPECT_TRUE(d.onMainThread);
    }
}

}  // namespace
}  // namespace vantrel::testing
