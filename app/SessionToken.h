#pragma once
// The signed-in user's session token, kept under the name "token" in the credential store and
// nowhere else: never in the user defaults, never in a file or a log line. When the store cannot
// be reached the token lives in memory for this run only (logged once, without the value).
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/CredentialStore.h"

namespace vantrel {

class SessionToken {
public:
    static constexpr const char* kName = "token";
    // `store` is where the token is kept (the program's: CredentialStore::standard()).
    explicit SessionToken(std::shared_ptr<CredentialStore> store) : store_(std::move(store)) {}

    void set(const std::string& token);
    std::optional<std::string> get();
    void remove();

private:
    void unavailable(const std::string& why);

    std::mutex guard_;
    std::shared_ptr<CredentialStore> store_;
    std::optional<std::string> memory_;
    bool logged_ = false;
};

}  // namespace vantrel
