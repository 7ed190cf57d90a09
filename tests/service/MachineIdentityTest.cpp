// The machine identifier and name that sign-in, signup and the analytics send, and the
// reachability check behind its waiting window.
#include <gtest/gtest.h>

#include "core/Regex.h"
#include "preview/TempProject.h"
#include "service/MachineIdentity.h"
#include "service/ServiceFixture.h"

namespace vantrel::testing {
namespace {

// 32 lowercase hex digits, the shape of a well-formed machine id.
const std::string kMachineId = "0123456789abcdef0123456789abcdef";

TEST(MachineIdentifier, IsAStableUpperCaseUuidThatHidesTheMachineId) {
    TempProject files;
    files.write("machine-id", kMachineId + "\n");
    files.write("other-id", "fedcba9876543210fedcba9876543210\n");
    const std::string id = machine::identifierFrom({files.root() / "machine-id"});
    ASSERT_FALSE(id.empty());
    // The identifier ends with a newline, and the UUID is everything before it.
    EXPECT_EQ(id.back(), '\n');
    const std::string uuid = id.substr(0, id.size() - 1);
    // The pattern demands uppercase and the version-4 layout: a "4" starting the third group and
    // 8, 9, A or B starting the fourth.
    EXPECT_TRUE(Regex::make("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$")->matches(uuid)) << uuid;
    // The same file gives the same identifier each time, while a different id gives a different
    // one.
    EXPECT_EQ(machine::identifierFrom({files.root() / "machine-id"}), id);
    EXPECT_NE(machine::identifierFrom({files.root() / "other-id"}), id);
    std::string bare = uuid;
    std::erase(bare, '-');
    for (auto& c : bare) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The first eight digits of the raw id do not appear in the lowercased UUID with its dashes
    // removed, so the raw id is not merely reformatted.
    EXPECT_EQ(bare.find(kMachineId.substr(0, 8)), std::string::npos);
    // The first readable file of the list is the one used.
    EXPECT_EQ(machine::identifierFrom({files.root() / "missing", files.root() / "machine-id"}), id);
}

TEST(MachineIdentifier, IsEmptyWithoutAWellFormedMachineId) {
    TempProject files;
    files.write("short", "0123\n");
    files.write("not-hex", std::string(32, 'z') + "\n");
    files.write("empty", "");
    // A missing, short, non-hex or empty file each gives the empty string.
    for (const char* name : {"missing", "short", "not-hex", "empty"})
        EXPECT_EQ(machine::identifierFrom({files.root() / name}), "") << name;
}

TEST(MachineName, ReadsThePrettyHostnameAsTheShellWouldQuoteIt) {
    TempProject files;
    // Pairs of file text and expected name: double quotes around UTF-8 text and an apostrophe,
    // single quotes keeping inner double quotes, an unquoted value, backslash-escaped quotes
    // inside double quotes, and no PRETTY_HOSTNAME key at all.
    const std::pair<const char*, const char*> cases[] = {
        {"PRETTY_HOSTNAME=\"J\xC3\xBCrgen's Laptop\"\n", "J\xC3\xBCrgen's Laptop"},
        {"CHASSIS=laptop\nPRETTY_HOSTNAME='Ann \"A\" PC'\n", "Ann \"A\" PC"},
        {"PRETTY_HOSTNAME=plain\n", "plain"},
        {"PRETTY_HOSTNAME=\"a \\\"b\\\"\"\n", "a \"b\""},
        {"CHASSIS=desktop\n", ""},
    };
    for (const auto& [text, name] : cases) {
        files.write("machine-info", text);
        EXPECT_EQ(machine::prettyHostnameFrom(files.root() / "machine-info"), name) << text;
    }
    EXPECT_EQ(machine::prettyHostnameFrom(files.root() / "missing"), "");
    // On the machine running the test, the real lookup gives a non-empty name.
    EXPECT_FALSE(machine::name().empty());
}

TEST_F(ServiceFixture, ReachabilityShowsTheWindowForTheQueryAndSaysYesOnlyWhenReachable) {
    EXPECT_TRUE(api()->isInternetAvail()) << "the API host is 127.0.0.1";
    EXPECT_EQ(host.window.calls, (std::vector<std::string>{std::string("show ") + VantrelAPI::kWaitingText, "hide"}));

    host.window.calls.clear();
    ServiceSettings nowhere = settings();
    // The .invalid top-level domain never resolves, so the answer is no, yet the window is still
    // shown and hidden (two calls).
    nowhere.apiBaseUrl = "https://no-such-host.invalid/v2";
    EXPECT_FALSE(api(nowhere)->isInternetAvail());
    EXPECT_EQ(host.window.calls.size(), 2u);

    host.window.calls.clear();
    ServiceSettings none = settings();
    // An empty base URL gives no straight away, without showing the window.
    none.apiBaseUrl = "";
    EXPECT_FALSE(api(none)->isInternetAvail());
    EXPECT_TRUE(host.window.calls.empty()) << "no address: nothing to wait for";
    EXPECT_TRUE(standIn.requests().empty()) << "the check sends no request";
}

}  // namespace
}  // namespace vantrel::testing
