/*
 * Checks a credential store contract against both the Secret Service store and an in-memory test
 * double, through a parameterised fixture whose SetUp builds a store from the kinds table and
 * whose TearDown removes every test name again. Each result converts to true on success and
 * carries an error text, and a successful read with no secret means the name is absent. Death
 * tests run the Secret Service store in a child process with no reachable bus, or with a bus that
 * never answers, and check that every call fails with a reason and leaves the scratch home empty.
 * Last, the process-wide standard store is checked to take an installed double and to fall back to
 * the Secret Service when none is installed.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/CredentialStore.h"
#include "platform/KeyringSupport.h"
#include "platform/doubles/MemoryCredentialStore.h"

using namespace vantrel;
namespace fs = std::filesystem;

using vantrel::testing::insideTestKeyring;

namespace {

// One parameter of the contract suite: a display name, a factory for a fresh store, and whether
// that store only works inside the private test keyring.
struct StoreKind {
    const char* name;
    std::function<std::shared_ptr<CredentialStore>()> make;
    bool needsKeyring;
};

// gtest uses this overload to print a parameter in failure messages, so only the name is shown
// instead of the struct's raw bytes.
void PrintTo(const StoreKind& kind, std::ostream* out) { *out << kind.name; }

// Only the Secret Service entry needs the keyring, so the double's cases run everywhere.
const StoreKind kinds[] = {
    {"SecretService", [] { return std::make_shared<SecretServiceStore>(); }, true},
    {"MemoryDouble", [] { return std::make_shared<vantrel::testing::MemoryCredentialStore>(); },
     false},
};

// The real store and the test double keep the same contract.
class CredentialContract : public ::testing::TestWithParam<StoreKind> {
protected:
    void SetUp() override {
        // A skipped test leaves store null, which TearDown checks before removing anything.
        if (GetParam().needsKeyring && !insideTestKeyring()) {
            GTEST_SKIP() << "needs the private keyring of tests/with-keyring.sh (scripts/test.sh)";
        }
        store = GetParam().make();
    }
    // Whatever a test stored is removed again, so that every test starts with none of its names.
    void TearDown() override {
        if (!store) return;
        // All four names are removed whether or not the test stored them, which works because
        // removing a missing name succeeds, as RemovedSecretsReadAsAbsent checks.
        for (const auto& [name, secret] : secrets) store->remove(prefix + name);
    }
    std::shared_ptr<CredentialStore> store;
    // Test processes run in parallel against one keyring: names are unique to this process.
    std::string prefix = "vantrel-test-" + std::to_string(::getpid()) + " ";
    // A plain name, non-ASCII text with a newline in the secret, a 4099-character secret (4096 'x'
    // plus "end"), and an empty secret that must still read back as present.
    const std::pair<std::string, std::string> secrets[4] = {
        {"github pages", "s3cr3t"},
        {"ünïcode name", "pässwörd ✓\nsecond line"},
        {"long", std::string(4096, 'x') + "end"},
        {"empty", ""},
    };
    // Stores every secret, each first checked to be absent.
    void storeAll() {
        for (const auto& [name, secret] : secrets) {
            SCOPED_TRACE(name);
            auto before = store->read(prefix + name);
            // ASSERT here only returns from storeAll, so callers wrap it in
            // ASSERT_NO_FATAL_FAILURE to stop the whole test.
            ASSERT_TRUE(before) << before.error;
            EXPECT_FALSE(before.secret);
            auto stored = store->store(prefix + name, secret);
            ASSERT_TRUE(stored) << stored.error;
        }
    }
};

// The name generator gives each test a readable suffix, such as
// StoredSecretsReadBackWhole/MemoryDouble.
INSTANTIATE_TEST_SUITE_P(Stores, CredentialContract, ::testing::ValuesIn(kinds),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(CredentialContract, StoredSecretsReadBackWhole) {
    ASSERT_NO_FATAL_FAILURE(storeAll());
    for (const auto& [name, secret] : secrets) {
        SCOPED_TRACE(name);
        auto back = store->read(prefix + name);
        ASSERT_TRUE(back) << back.error;
        // Compares an optional with a plain string, so an absent secret fails even for the empty
        // one.
        EXPECT_EQ(back.secret, secret);
    }
}

TEST_P(CredentialContract, StoringANameAgainReplacesOnlyItsSecret) {
    ASSERT_NO_FATAL_FAILURE(storeAll());
    const std::string first = prefix + secrets[0].first;
    ASSERT_TRUE(store->store(first, "replaced"));
    EXPECT_EQ(store->read(first).secret, "replaced");
    EXPECT_EQ(store->read(prefix + secrets[1].first).secret, secrets[1].second);  // untouched
}

TEST_P(CredentialContract, RemovedSecretsReadAsAbsent) {
    ASSERT_NO_FATAL_FAILURE(storeAll());
    for (const auto& [name, secret] : secrets) {
        auto removed = store->remove(prefix + name);
        EXPECT_TRUE(removed) << removed.error;
        auto gone = store->read(prefix + name);
        EXPECT_TRUE(gone);
        EXPECT_FALSE(gone.secret);
    }
    // The first name was already removed in the loop, so this removes a name that is gone.
    EXPECT_TRUE(store->remove(prefix + secrets[0].first)) << "removing a missing name succeeds";
}

TEST_P(CredentialContract, AnEmptyNameIsRefused) {
    // No prefix here: the empty name itself must be refused by both calls, so TearDown has nothing
    // to clean for it.
    EXPECT_FALSE(store->store("", "x"));
    EXPECT_FALSE(store->read(""));
}

// Runs in a fresh child process, so no connection cached by another test is reused. Every
// call must fail with a reason, and nothing may be written under the home or data folders.
// A "silent" bus accepts the connection and never answers: the calls must end at the time-out.
[[noreturn]] void expectFailureWithoutBus(const char* busAddress, bool silent = false) {
    // Prints the reason to stderr and exits 1; EXPECT_EXIT accepts any output but only exit code
    // 0.
    auto fail = [](const std::string& why) {
        std::fprintf(stderr, "%s\n", why.c_str());
        std::exit(1);
    };
    std::string pattern = (fs::temp_directory_path() / "vantrel-nobus-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so pattern then holds the created folder's real name.
    if (!::mkdtemp(pattern.data())) fail("no scratch folder");
    const fs::path scratch = pattern;
    ::setenv("HOME", scratch.c_str(), 1);
    for (const char* variable : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        ::setenv(variable, (scratch / variable).c_str(), 1);
    }
    ::setenv("XDG_RUNTIME_DIR", (scratch / "run").c_str(), 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    // A null address removes the variable entirely; the path address names a socket that does not
    // exist.
    if (busAddress) ::setenv("DBUS_SESSION_BUS_ADDRESS", busAddress, 1);
    else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    std::string socketFolder;
    // The silent bus is a listening Unix socket that never accepts: a connect succeeds through the
    // backlog of 8, but nothing is ever answered.
    if (silent) {
        socketFolder = (fs::temp_directory_path() / "vantrel-silent-XXXXXX").string();
        if (!::mkdtemp(socketFolder.data())) fail("no socket folder");
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = socketFolder + "/bus";
        // snprintf truncates a path longer than sun_path instead of writing past it.
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 8) != 0) {
            fail("cannot listen");
        }
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + path).c_str(), 1);
    }

    // 300 ms keeps the silent case short; with 20 s for the other cases, a failure there comes
    // from the missing bus rather than the limit.
    SecretServiceStore store(silent ? std::chrono::milliseconds(300) : std::chrono::seconds(20));
    auto stored = store.store("vantrel-nobus", "must not land anywhere");
    auto read = store.read("vantrel-nobus");
    auto removed = store.remove("vantrel-nobus");
    // Each call must both report failure and say why; the read must also carry no secret.
    if (stored || stored.error.empty()) fail("store did not report failure");
    if (read || read.error.empty() || read.secret) fail("read did not report failure");
    if (removed || removed.error.empty()) fail("remove did not report failure");
    if (stored.error.find("must not land") != std::string::npos) fail("the secret is in the error");
    // For the silent bus the read must end by time-out, which its error names as "did not answer".
    if (silent && read.error.find("did not answer") == std::string::npos) fail(read.error);

    std::error_code ec;
    // Checked before the folders are removed; an error from is_empty leaves untouched false, so it
    // also counts as a write.
    const bool untouched = fs::is_empty(scratch, ec);
    fs::remove_all(scratch, ec);
    if (!socketFolder.empty()) fs::remove_all(socketFolder, ec);
    if (!untouched) fail("a file was written");
    std::exit(0);
}

TEST(CredentialStoreWithoutBus, EveryCallFailsAndNothingIsWritten) {
    // The threadsafe style re-runs the test binary for each EXPECT_EXIT, so the child starts
    // without connections or environment left by earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(expectFailureWithoutBus("unix:path=/nonexistent/vantrel/bus"),
                ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(expectFailureWithoutBus(nullptr), ::testing::ExitedWithCode(0), "");
}

TEST(CredentialStoreWithoutBus, ABusThatNeverAnswersEndsEveryCallAtTheTimeOut) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(expectFailureWithoutBus(nullptr, true), ::testing::ExitedWithCode(0), "");
}

TEST(CredentialStoreStandard, ADoubleCanBeInstalled) {
    auto memory = std::make_shared<vantrel::testing::MemoryCredentialStore>();
    // standard() hands out this very pointer until install(nullptr) at the end resets it, so later
    // tests see the real store.
    CredentialStore::install(memory);
    EXPECT_EQ(CredentialStore::standard(), memory);
    // failWith makes the double's next calls fail with the given error text.
    memory->failWith("no keyring");
    auto result = CredentialStore::standard()->read("token");
    EXPECT_FALSE(result);
    EXPECT_EQ(result.error, "no keyring");
    CredentialStore::install(nullptr);
}

TEST(CredentialStoreStandard, WithoutADoubleItIsTheSecretService) {
    CredentialStore::install(nullptr);
    EXPECT_NE(dynamic_cast<SecretServiceStore*>(CredentialStore::standard().get()), nullptr);
}

}  // namespace
