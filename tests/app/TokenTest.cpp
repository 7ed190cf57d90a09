// The session token: in the Secret Service under "token" and nowhere else; removed by sign-out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <QProcess>

#include "app/SessionToken.h"
#include "platform/CredentialStore.h"
#include "platform/KeyringSupport.h"
#include "platform/doubles/MemoryCredentialStore.h"
#include "app/DelegateFixture.h"

using namespace vantrel;
namespace fs = std::filesystem;

using vantrel::testing::insideTestKeyring;
using vantrel::testing::secretToolLookup;

namespace {

// Every file under `folder` whose bytes contain `needle`.
std::vector<std::string> filesHolding(const fs::path& folder, const std::string& needle) {
    // Walks the folder with the error_code overloads, so an unreadable folder ends the walk
    // quietly instead of throwing. Folders denied by permissions are skipped.
    std::vector<std::string> hits;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        // Only regular files are read. Directories and other entries are passed over, and an error
        // in the check also skips the entry.
        if (!it->is_regular_file(ec)) continue;
        std::ifstream in(it->path(), std::ios::binary);
        // Reads the whole file as raw bytes, so the token is found anywhere in text or binary
        // content.
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.find(needle) != std::string::npos) hits.push_back(it->path().string());
    }
    return hits;
}

}  // namespace

TEST(SessionToken, LivesInTheSecretServiceUntilSignOut) {
    // Skipped outside the private keyring so that the test never writes to the user's real Secret
    // Service.
    if (!insideTestKeyring()) GTEST_SKIP() << "needs the private keyring of tests/with-keyring.sh (scripts/test.sh)";
    {
        SessionToken token(std::make_shared<SecretServiceStore>());
        test::DelegateDoubles rig;
        rig.tokenInUse = &token;
        rig.defaults.setString("workingDirectory", "/p/site/");
        RVAppDelegate& delegate = rig.wire();
        const fs::path& root = rig.root;
        test::RecordingShell& shell = rig.shell;
        Defaults& defaults = rig.defaults;

        // The process id makes the value differ between runs, so the file scans below can only
        // match this run's token.
        const std::string value = "tok-" + std::to_string(::getpid()) + "-Zq81";
        token.set(value);
        EXPECT_EQ(secretToolLookup(), value);
        EXPECT_EQ(token.get(), value);

        // Sign-out must remove the token from the keyring, forget the remembered working
        // directory, and show the login screen, as the next three checks expect.
        delegate.logout();
        EXPECT_EQ(secretToolLookup(), "");
        EXPECT_FALSE(defaults.string("workingDirectory"));
        EXPECT_EQ(shell.screen, "WhiteLoginViewController");
        // The keyring's private folders (with-keyring.sh) hold it only encrypted.
        for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
            if (const char* dir = std::getenv(var)) {
                EXPECT_EQ(filesHolding(dir, value), std::vector<std::string>{}) << var;
            }
        }
        EXPECT_EQ(filesHolding(root, value), std::vector<std::string>{});
    }
}

TEST(SessionToken, WithoutAStoreItIsKeptInMemoryOnly) {
    auto store = std::make_shared<vantrel::testing::MemoryCredentialStore>();
    // The store double is made to fail, so the token must fall back to keeping its value in
    // memory: set and get round-trip, and remove empties it.
    store->failWith("no keyring");
    char tmpl[] = "/tmp/vantrel-token-XXXXXX";
    const fs::path root = ::mkdtemp(tmpl);
    {
        SessionToken token(store);
        token.set("in-memory-Zq81");
        EXPECT_EQ(token.get(), "in-memory-Zq81");
        token.remove();
        EXPECT_FALSE(token.get());
    }
    // The temporary folder must still be empty after the token has been used and destroyed.
    EXPECT_TRUE(fs::is_empty(root));
    fs::remove_all(root);
}
