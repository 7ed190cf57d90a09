// The online service client against the in-process stand-in: what goes out on the wire for each
// request, and how each answer comes back (once, on the main thread).
#include <gtest/gtest.h>

#include <pthread.h>

#include "core/QueryPairs.h"
#include "service/LocalServers.h"
#include "service/ServiceFixture.h"

namespace vantrel::testing {
namespace {

// Builds expected bodies with the client's own percent-encoder, so the machine code and machine
// name are encoded exactly as the client encodes them rather than written out as fixed strings.
std::string encoded(const std::string& text) { return VantrelAPI::urlEncodeUsingEncoding(text); }

// Sign-in posts a form whose four fields go out in the order usernameoremail, password,
// machineCode, machineName; the caller's email value travels under the name usernameoremail.
TEST_F(ServiceFixture, SignInSendsItsFourFieldsEncodedAndHandsOverTheServiceStatus) {
    // Only email and password are passed in; the client adds the machine code and machine name
    // itself.
    api()->applicationAuth({{"email", "ann@example.test"}, {"password", kPassword}}, replyOnly());
    ASSERT_TRUE(await());
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_FALSE(deliveries[0].error);
    // With replyOnly there is no HTTP status, so the service's own status is read from the Status
    // field inside the JSON reply.
    EXPECT_EQ(deliveries[0].reply->value("Status", 0), 200);
    EXPECT_EQ(deliveries[0].reply->value("Token", ""), "T1");
    auto r = last();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/v2/applicationauthentication");
    EXPECT_EQ(headersOf(r), (Fields{{"content-type", "application/x-www-form-urlencoded"}}));
    // Worked example for the password: "&" becomes %26, "=" becomes %3D, "+" becomes %2B, the
    // space becomes %20 (not "+"), and each of the letter's two UTF-8 bytes is encoded, giving
    // %C3%BC; "@" in the email becomes %40.
    EXPECT_EQ(r.body, "usernameoremail=ann%40example.test&password=p%26ss%3D1%2B%20%C3%BC&machineCode=" +
                          encoded(VantrelAPI::UUIDString()) + "&machineName=" + encoded(VantrelAPI::machineName()));
    // Content-Length must count the bytes of the encoded body as sent, not the raw values.
    EXPECT_EQ(r.header("Content-Length"), std::to_string(r.body.size()));

    api()->applicationAuth({{"email", "ann"}, {"password", "wrong"}}, replyOnly());
    // Deliveries are not cleared between the two calls, so waiting for 2 means waiting for this
    // call's answer.
    ASSERT_TRUE(await(2));
    EXPECT_FALSE(deliveries[1].error) << "a refused sign-in is the service's answer, not a failure";
    EXPECT_EQ(deliveries[1].reply->value("Status", 0), 401);
    EXPECT_TRUE(deliveries[1].reply->contains("Message"));
}

// Signup reorders its input: five given fields go out as username, email, fullname, avatar,
// password, followed by the client's machineCode and machineName.
TEST_F(ServiceFixture, SignupSendsSevenFieldsInOrderWithEveryValueWhole) {
    api()->signup({{"email", "zoe@example.test"},
                   {"username", "zoe"},
                   {"password", kPassword},
                   {"avatar", "avatar-original.png"},
                   {"fullname", "Zo\xC3\xAB & Co"}},
                  full());
    ASSERT_TRUE(await());
    EXPECT_EQ(deliveries[0].status, 200);
    EXPECT_EQ(deliveries[0].reply->value("UserToken", ""), "T-zoe");
    // The stand-in accepted the seven names in order; the values decode to exactly what was given.
    ordered_json fields = splitQueryPairs(last().body);
    std::vector<std::string> names;
    for (const auto& [k, v] : fields.items()) names.push_back(k);
    EXPECT_EQ(names, (std::vector<std::string>{"username", "email", "fullname", "avatar", "password", "machineCode",
                                               "machineName"}));
    // The full name holds " & " and a non-ASCII letter; it comes back whole only if the ampersand
    // was escaped instead of splitting the field.
    EXPECT_EQ(fields["fullname"], "Zo\xC3\xAB & Co");
    EXPECT_EQ(fields["avatar"], "avatar-original.png");
    EXPECT_EQ(fields["password"], kPassword);
    EXPECT_EQ(fields["machineCode"], VantrelAPI::UUIDString());

    // The username "ann" is taken in the fixtures: status 409 is handed over as the service's
    // answer, with no error.
    api()->signup({{"email", "other@example.test"}, {"username", "ann"}, {"password", "x"}}, full());
    ASSERT_TRUE(await(2));
    EXPECT_EQ(deliveries[1].status, 409);
    EXPECT_FALSE(deliveries[1].error);
    EXPECT_TRUE(deliveries[1].reply->contains("Message"));
}

// Each case is the call, its expected target and its expected body; processReset sends its
// username under the name usernameoremail.
TEST_F(ServiceFixture, TheFormRequestsSendTheirOneFieldEncoded) {
    const std::tuple<std::function<void(VantrelAPI&, VantrelAPI::ReplyHandler)>, std::string, std::string> cases[] = {
        {[](VantrelAPI& a, auto h) { a.validateUsername({{"username", "a b+c"}}, h); }, "/v2/validateusername",
         "username=a%20b%2Bc"},
        {[](VantrelAPI& a, auto h) { a.validateEmail({{"email", "ann@example.test"}}, h); }, "/v2/validateemail",
         "email=ann%40example.test"},
        {[](VantrelAPI& a, auto h) { a.processReset({{"username", "ann"}}, h); }, "/v2/resetpassword",
         "usernameoremail=ann"},
    };
    // Deliveries accumulate over the cases, so n counts them and await(++n) waits for the current
    // case's answer.
    size_t n = 0;
    for (const auto& [call, target, body] : cases) {
        call(*api(), replyOnly());
        ASSERT_TRUE(await(++n)) << target;
        EXPECT_EQ(last().target, target);
        EXPECT_EQ(last().body, body);
        EXPECT_EQ(headersOf(last()), (Fields{{"content-type", "application/x-www-form-urlencoded"}})) << target;
        EXPECT_EQ(deliveries.back().reply->value("Status", 0) == 400, false) << deliveries.back().reply->dump();
    }
}

// The session token is read from the host each time a request is built, so changing it between
// calls changes the next request's headers.
TEST_F(ServiceFixture, AccountHeadersCarryTheTokenReadForEachRequest) {
    api()->applicationAccount("account", full());
    ASSERT_TRUE(await(1));
    EXPECT_EQ(headersOf(last()), kAccountHeaders);
    EXPECT_EQ(deliveries[0].status, 401);

    host.setToken("T1");
    api()->applicationAccount("account", full());
    ASSERT_TRUE(await(2));
    EXPECT_EQ(headersOf(last()), accountHeaders("T1"));
    EXPECT_EQ(deliveries[1].status, 200);
    // rfind("http", 0) == 0 checks that the Message starts with "http".
    EXPECT_EQ(deliveries[1].reply->value("Message", "").rfind("http", 0), 0u);

    // A token that would split the header is never sent: the field is left out.
    host.setToken("T1\r\nX-Injected: yes");
    api()->applicationAccount("account", full());
    ASSERT_TRUE(await(3));
    // Falls back to the two headers without a token, so the CR LF in the token cannot produce an
    // X-Injected field.
    EXPECT_EQ(headersOf(last()), kAccountHeaders);
}

// Each kind of answer reaches the handler once, on the main thread, for both handler shapes,
// although the client object is gone before the answer arrives.
TEST_F(ServiceFixture, EveryAnswerIsDeliveredOnceOnTheMainThread) {
    struct Case {
        const char* name;
        std::optional<Forced> forced;  // nothing: a closed port
        // Only a body that parses as JSON reaches the handler as a reply; an empty body, HTML or a
        // redirect's body all give no reply.
        std::optional<ordered_json> reply;
        // True only where no usable HTTP answer exists: a closed port, a dropped connection, or a
        // body past the cap.
        bool error;
        // Present for any HTTP answer, including 404 and 302; absent where the request failed.
        std::optional<int> status;
    };
    // The 302 points at port 1 on loopback; expecting status 302 and no error means the 302 itself
    // is what is delivered.
    const Case cases[] = {
        {"closed port", std::nullopt, std::nullopt, true, std::nullopt},
        {"404 with JSON", Forced::answer(404, R"({"Message":"x"})"), ordered_json{{"Message", "x"}}, false, 404},
        {"200 empty", Forced::answer(200, ""), std::nullopt, false, 200},
        {"200 not JSON", Forced::answer(200, "<html>"), std::nullopt, false, 200},
        {"302", Forced::answer(302, "", {{"Location", "http://127.0.0.1:1/elsewhere"}}), std::nullopt, false, 302},
        {"connection closed", Forced::closed(), std::nullopt, true, std::nullopt},
        // A service answer past its 2 MiB cap is a failure, however good its JSON.
        {"200 over the cap", Forced::answer(200, "[" + std::string(std::size_t{2} << 20, ' ') + "]"), std::nullopt, true,
         std::nullopt},
    };
    // One port with nothing listening, fetched once and reused by the closed-port case.
    const int closed = closedPort();
    for (const Case& c : cases) {
        ServiceSettings s = settings();
        // The closed-port case moves the API address to that port; every other case forces the
        // same answer onto both targets, so both requests see it.
        if (!c.forced) s.apiBaseUrl = "http://127.0.0.1:" + std::to_string(closed) + "/v2";
        else standIn.force("/v2/getuserservicebyname", *c.forced), standIn.force("/v2/validateemail", *c.forced);

        // Cleared for each case so that await counts restart from zero.
        deliveries.clear();
        // The temporary client is destroyed at the end of this statement, before await starts
        // running the main loop.
        api(s)->userServiceByName("browserstack", full());
        ASSERT_TRUE(await(1)) << c.name;
        // The second call uses the two-argument handler shape; the first used the one that also
        // receives the status.
        api(s)->validateEmail({{"email", "e"}}, replyOnly());
        ASSERT_TRUE(await(2)) << c.name;
        // Draining after await lets any duplicate delivery still queued arrive before the size
        // check.
        MainQueue::drain();
        ASSERT_EQ(deliveries.size(), 2u) << c.name;
        for (const auto& d : deliveries) {
            EXPECT_TRUE(d.onMainThread) << c.name;
            EXPECT_EQ(d.reply, c.reply) << c.name;
            EXPECT_EQ(d.error.has_value(), c.error) << c.name;
        }
        // Only the first delivery can carry a status, since replyOnly records none.
        EXPECT_EQ(deliveries[0].status, c.status) << c.name;
    }
}

TEST_F(ServiceFixture, ASlowAnswerHoldsUpNoOther) {
    // Holds back only the validateusername answer; other targets answer at once.
    standIn.force("/v2/validateusername", Forced::delayed(2000));
    // The handler records "A" purely to mark order, with onMainThread set by hand.
    api()->validateUsername({{"username", "slow"}}, [this](auto, auto) { deliveries.push_back({ordered_json("A"), std::nullopt, std::nullopt, true}); });
    ASSERT_TRUE(standIn.waitForRequests(1));
    api()->validateEmail({{"email", "quick"}}, [this](auto, auto) { deliveries.push_back({ordered_json("B"), std::nullopt, std::nullopt, true}); });
    ASSERT_TRUE(await(2));
    // "B" arrives first, so the quick request was not queued behind the slow one.
    EXPECT_EQ(deliveries[0].reply, ordered_json("B"));
    EXPECT_EQ(deliveries[1].reply, ordered_json("A"));
}

TEST_F(ServiceFixture, GithubListingSendsOnlyItsAcceptAndPassesErrorBodiesOn) {
    host.setToken("T1");
    // The page is passed through, the type key is dropped from the query, and per_page=100 is
    // added.
    api()->loadBoilerplatesGithub({{"page", "2"}, {"type", "x"}}, replyOnly());
    ASSERT_TRUE(await(1));
    EXPECT_EQ(last().target, "/gh/orgs/TeamVantrelBoilerplates/repos?page=2&per_page=100");
    // Only the GitHub Accept header goes out, and no Authorization-Token, although a token is set.
    EXPECT_EQ(headersOf(last()), (Fields{{"Accept", "application/vnd.github.v3+json"}}));
    ASSERT_TRUE(deliveries[0].reply && deliveries[0].reply->is_array());
    EXPECT_EQ((*deliveries[0].reply)[0]["name"], "Landing");

    api()->loadBoilerplatesGithub({{"page", "3"}}, replyOnly());
    ASSERT_TRUE(await(2));
    EXPECT_EQ(deliveries[1].reply, (ordered_json{{"message", "Not Found"}}));
    EXPECT_FALSE(deliveries[1].error);

    // With no parameters, the page defaults to 1.
    api()->loadBoilerplatesGithub(ordered_json::object(), replyOnly());
    ASSERT_TRUE(await(3));
    EXPECT_EQ(last().target, "/gh/orgs/TeamVantrelBoilerplates/repos?page=1&per_page=100");
}

TEST_F(ServiceFixture, ServiceBoilerplateRequestsCarryTheAccountHeaders) {
    host.setToken("T1");
    // Shared keeps its type and gains page=1, while Private drops the type and sends only the
    // page; addRemoveFavourite sends boilerplateId as id, with its "/" encoded as %2F.
    const std::tuple<std::function<void(VantrelAPI&)>, std::string> cases[] = {
        {[&](VantrelAPI& a) { a.loadBoilerplates({{"type", "shared"}}, replyOnly()); },
         "/v2/getboilerplates?type=shared&page=1"},
        {[&](VantrelAPI& a) { a.loadBoilerplates({{"type", "Private"}, {"page", "2"}}, replyOnly()); },
         "/v2/getboilerplates?page=2"},
        {[&](VantrelAPI& a) { a.addRemoveFavourite({{"boilerplateId", "boilerplates/12"}}, replyOnly()); },
         "/v2/addremovefavourite?id=boilerplates%2F12"},
        {[&](VantrelAPI& a) { a.logBoilerplate("12", full()); }, "/v2/logboilerplate?id=12"},
        {[&](VantrelAPI& a) { a.userServiceByName("browserstack", full()); },
         "/v2/getuserservicebyname?serviceName=browserstack"},
    };
    size_t n = 0;
    for (const auto& [call, target] : cases) {
        call(*api());
        ASSERT_TRUE(await(++n)) << target;
        EXPECT_EQ(last().target, target);
        EXPECT_EQ(headersOf(last()), accountHeaders("T1")) << target;
        // value("Status", 200) defaults to 200, so replies without a Status field pass as well.
        EXPECT_EQ(deliveries.back().reply->value("Status", 200), 200) << target << deliveries.back().reply->dump();
    }
    // Index 2 is the addRemoveFavourite case.
    EXPECT_EQ(deliveries[2].reply->value("Message", ""), "Favourited added");

    // The usage log's handler is the client's own: one request, nothing delivered.
    const size_t before = standIn.requests().size();
    api()->logThatBoilerplate("12");
    ASSERT_TRUE(standIn.waitForRequests(before + 1));
    // Nothing is delivered to wait for, so the loop runs until the client's senders have stopped.
    ASSERT_TRUE(MainQueue::runUntil([&] { return host.client->sendersRunning() == 0; }, std::chrono::seconds(30)));
    MainQueue::drain();
    EXPECT_EQ(last().target, "/v2/logboilerplate?id=12");
    // No handler call was added by the usage log.
    EXPECT_EQ(deliveries.size(), n);
}

TEST_F(ServiceFixture, AnUnknownServicePassesItsStatusThrough) {
    host.setToken("T1");
    api()->userServiceByName("dropbox", full());
    ASSERT_TRUE(await());
    EXPECT_EQ(deliveries[0].status, 404);
    EXPECT_FALSE(deliveries[0].error);
    EXPECT_TRUE(deliveries[0].reply->contains("Message"));
}

TEST_F(ServiceFixture, PortRequestSendsOneOrTwoTriplesAndOnlyAnAccept) {
    host.setToken("T1");
    // An empty nodePort gives a single host,port,0 triple; localServer=0 and version=4.0 are
    // always added, and the token goes out as auth_token.
    api()->browerstackCall({{"hostname", "10.0.0.5"}, {"port", "7774"}, {"nodePort", ""}, {"token", "K"}}, full());
    ASSERT_TRUE(await(1));
    EXPECT_EQ(last().target, "/proxy/port?hostports=10.0.0.5,7774,0&localServer=0&version=4.0&auth_token=K");
    // Only Accept goes out: none of the account headers, although a token is set.
    EXPECT_EQ(headersOf(last()), (Fields{{"Accept", "application/json"}}));
    EXPECT_EQ((*deliveries[0].reply)["port"], ordered_json::array({"40001"}));

    // A nodePort adds a second triple on the same host; the space in the host becomes %20, the
    // commas stay raw, and "&" and "=" in the key are encoded.
    api()->browerstackCall({{"hostname", "my host"}, {"port", "7774"}, {"nodePort", "5555"}, {"token", "K&x=1"}},
                           full());
    ASSERT_TRUE(await(2));
    EXPECT_EQ(last().target,
              "/proxy/port?hostports=my%20host,7774,0,my%20host,5555,0&localServer=0&version=4.0&auth_token=K%26x%3D1");
    EXPECT_EQ(deliveries[1].status, 401) << "the key is checked by the port service";
}

// Requests that would put a secret on the wire in the clear, or go nowhere, fail at once.
TEST_F(ServiceFixture, RequestsThatCannotGoSafelyFailAtOnceWithNothingSent) {
    // Each case pairs settings that should block the request with the call to make and a piece of
    // text its error must contain.
    struct Case {
        const char* name;
        ServiceSettings settings;
        std::function<void(VantrelAPI&)> call;
        std::string error;
    };
    ServiceSettings plainPort = settings(), plainApi = settings(), none = settings(), noPort = settings();
    plainPort.portServiceUrl = "http://example.test/proxy/port";
    plainApi.apiBaseUrl = "http://example.test/v2";
    none.apiBaseUrl = "";
    noPort.portServiceUrl = "";
    host.setToken("T1");
    // Plain http to a host other than this machine is refused for the password, the token and the
    // port key alike; an empty address names its own constant.
    const Case cases[] = {
        {"port service over http", plainPort,
         [&](VantrelAPI& a) { a.browerstackCall({{"hostname", "h"}, {"port", "1"}, {"token", "K"}}, full()); }, "https"},
        {"password over http", plainApi,
         [&](VantrelAPI& a) { a.applicationAuth({{"email", "e"}, {"password", "p"}}, replyOnly()); }, "https"},
        {"token over http", plainApi, [&](VantrelAPI& a) { a.applicationAccount("", full()); }, "https"},
        {"no service address", none, [&](VantrelAPI& a) { a.validateEmail({{"email", "e"}}, replyOnly()); },
         VantrelAPI::kNoServiceAddress},
        {"no port service address", noPort,
         [&](VantrelAPI& a) { a.browerstackCall({{"hostname", "h"}, {"token", "K"}}, full()); },
         VantrelAPI::kNoPortServiceAddress},
    };
    for (const Case& c : cases) {
        deliveries.clear();
        c.call(*api(c.settings));
        // Even a refused request is reported through the handler on the main loop, not at the
        // call.
        ASSERT_TRUE(await(1)) << c.name;
        MainQueue::drain();
        ASSERT_EQ(deliveries.size(), 1u) << c.name;
        ASSERT_TRUE(deliveries[0].error) << c.name;
        EXPECT_NE(deliveries[0].error->find(c.error), std::string::npos) << c.name << ": " << *deliveries[0].error;
        // The error text must not echo the session token.
        EXPECT_EQ(deliveries[0].error->find("T1"), std::string::npos);
        EXPECT_FALSE(deliveries[0].reply);
    }
    EXPECT_TRUE(standIn.requests().empty());

    // Validation of a name carries no secret: it may go over plain http.
    deliveries.clear();
    // No token, so the only secret in this request is the password.
    host.setToken(std::nullopt);
    ServiceSettings loopbackName = settings();
    loopbackName.apiBaseUrl = "http://localhost:" + std::to_string(standIn.port()) + "/v2";
    api(loopbackName)->applicationAuth({{"email", "ann"}, {"password", kPassword}}, replyOnly());
    ASSERT_TRUE(await(1));
    EXPECT_FALSE(deliveries[0].error) << "http to this machine is allowed";
}

TEST(ServiceEncoding, PercentEncodesEveryByteButUnreservedOnes) {
    // The input is optional: nullopt encodes to an empty string, the same as "".
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {"Zo\xC3\xAB/&=~", "Zo%C3%AB%2F%26%3D~"},
        {"a b+c@d", "a%20b%2Bc%40d"},
        {std::string("a\0b", 3), "a%00b"},
        {"line\n", "line%0A"},
        {"AZaz09-._~", "AZaz09-._~"},
        {"!*'\"();:@&=+$,/?%#[]", "%21%2A%27%22%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D"},
        {"", ""},
        {std::nullopt, ""},
    };
    // Streams the wanted text so a failure names its case.
    for (const auto& [text, want] : cases) EXPECT_EQ(VantrelAPI::urlEncodeUsingEncoding(text), want) << want;
}

}  // namespace
}  // namespace vantrel::testing
