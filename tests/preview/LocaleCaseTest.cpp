// Host names and origins with a capital I, under a Turkish C library locale: they match in
// ASCII, as in every other locale.
#include <gtest/gtest.h>

#include "CLocale.h"
#include "core/Config.h"
#include "preview/DraventopZIROZizuvuvoze.h"
#include "preview/LiveRefreshOrigins.h"

using namespace vantrel;

TEST(LocaleCase, HostNamesWithAnIUnderATurkishLocale) {
    test::ScopedCLocale turkish("tr_TR.UTF-8");
    // The test skips when the locale cannot be set, because under the plain C locale it would
    // prove nothing.
    if (const auto missing = test::turkishLocaleMissing(turkish); !missing.empty()) GTEST_SKIP() << missing;

    ConfigValues config;
    config.serverHostname = "DevIMac.local";
    struct Case {
        const char* host;
        const char* machine;
        bool allowed;
    };
    // The true cases mix upper and lower case on either side and allow a port suffix such as
    // ":7774" or ":80".
    const Case cases[] = {
        {"devimac.local:7774", "box", true},
        {"DEVIMAC.LOCAL", "box", true},
        {"laptop-iris", "LAPTOP-IRIS", true},
        {"laptop-iris.local:80", "LAPTOP-IRIS", true},
        {"LAPTOP-IRIS", "laptop-iris", true},
        {"dev\xC4\xB1mac.local", "box", false},  // a dotless "ı": another name
        {"laptop-\xC4\xB1r\xC4\xB1s", "LAPTOP-IRIS", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DraventopZIROZizuvuvoze::allowedHost(c.host, config, c.machine), c.allowed) << c.host;

    const OwnPages own{std::string("DevIMac.local"), 7774, "7774", [] { return std::vector<std::string>{}; }};
    EXPECT_TRUE(acceptableOrigin(own, std::string("http://devimac.local:7774")));
    EXPECT_TRUE(acceptableOrigin(own, std::string("HTTP://DevIMac.Local:7774")));
    EXPECT_FALSE(acceptableOrigin(own, std::string("http://dev\xC4\xB1mac.local:7774")));
    EXPECT_TRUE(acceptablePageUrl(own, "http://devimac.local:7774/Info"));
    // Here the configured name is lower case and the origin upper case, so the fold works in both
    // directions.
    const OwnPages lower{std::string("devimac.local"), 7774, "7774", {}};
    EXPECT_TRUE(acceptableOrigin(lower, std::string("http://DEVIMAC.LOCAL:7774")));
}
