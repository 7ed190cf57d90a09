#pragma once
// The secure credential store: named secrets (passwords, keys) kept by the desktop's Secret
// Service (gnome-keyring, KeePassXC, ...), never in a file of ours.
//
// Contract:
// - `store` saves or replaces the secret under a name; `read` gives it back, or nothing when no
//   secret is stored under the name; `remove` deletes it (removing a missing name succeeds).
// - When the store cannot be reached (no session bus, no Secret Service, a locked keyring the
//   user did not unlock, no answer in time) every call fails with a text that says why. There is
//   no fallback: nothing is ever written to a file or kept elsewhere in its place.
// - Calls block the calling thread until the service answers or the time-out ends; call them
//   off the main thread where a keyring prompt may appear.
// - Secrets never appear in an error text or in the log.
// - All calls are thread-safe.
//
// `standard()` is the store of the run: the Secret Service unless a test installed a double.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

struct CredentialResult {
    bool ok = false;
    std::string error;  // why it failed; empty on success
    explicit operator bool() const { return ok; }
};

struct CredentialLookup {
    bool ok = false;
    std::optional<std::string> secret;  // nothing when no secret is stored under the name
    std::string error;                  // why it failed; empty on success
    explicit operator bool() const { return ok; }
};

class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    virtual CredentialResult store(std::string_view name, std::string_view secret) = 0;
    virtual CredentialLookup read(std::string_view name) = 0;
    virtual CredentialResult remove(std::string_view name) = 0;

    static std::shared_ptr<CredentialStore> standard();
    static void install(std::shared_ptr<CredentialStore> store);  // nullptr: the Secret Service
};

// The Secret Service over D-Bus (libsecret). Items carry the schema "io.vantrel.Vantrel" with
// the one attribute "name", and go to the default collection.
class SecretServiceStore final : public CredentialStore {
public:
    static constexpr const char* schemaName = "io.vantrel.Vantrel";

    explicit SecretServiceStore(std::chrono::milliseconds timeout = std::chrono::seconds(30));

    CredentialResult store(std::string_view name, std::string_view secret) override;
    CredentialLookup read(std::string_view name) override;
    CredentialResult remove(std::string_view name) override;

private:
    std::chrono::milliseconds timeout_;
};

}  // namespace vantrel
