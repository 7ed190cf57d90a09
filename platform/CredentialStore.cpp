/*
 * Keeps named secrets in the desktop Secret Service through libsecret's blocking calls, each
 * bounded by a Deadline whose timer thread cancels the call's GCancellable if the time-out passes
 * first. Every operation connects afresh, builds the one-attribute "name" lookup for the shared
 * schema, makes one call and releases the service, attributes and value before returning. A
 * failure's GError becomes text through describe, which tells a time-out apart from an unavailable
 * service. standard() hands out a process-wide store under a mutex, made on first use unless
 * install put another there.
 */
#include "platform/CredentialStore.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include <libsecret/secret.h>

namespace vantrel {
namespace {

// Guards installed(); the store behind it is a function-local static, empty until standard() or
// install fills it.
std::mutex installed_guard;
std::shared_ptr<CredentialStore>& installed() {
    static std::shared_ptr<CredentialStore> store;
    return store;
}

const SecretSchema* schema() {
    // The attribute list ends at the entry with a null name; the trailing zero and nulls fill the
    // schema's remaining fields.
    static const SecretSchema value = {
        SecretServiceStore::schemaName,
        SECRET_SCHEMA_NONE,
        {{"name", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &value;
}

// Cancels a GCancellable when the time-out ends first. The service calls below take the
// cancellable, so a service that never answers (or a prompt nobody can see) ends the call.
class Deadline {
public:
    explicit Deadline(std::chrono::milliseconds timeout)
        : cancellable_(g_cancellable_new()), timer_([this, timeout] {
              std::unique_lock lock(mutex_);
              // wait_for with a predicate returns false only when the time-out passes with done_
              // still unset; a destructor that runs first ends the wait early and nothing is
              // cancelled.
              if (!done_changed_.wait_for(lock, timeout, [this] { return done_; })) {
                  expired_ = true;
                  g_cancellable_cancel(cancellable_);
              }
          }) {}
    // Setting done_ under the lock before notifying keeps the timer from missing the wake-up; the
    // join comes before the unref so the timer never cancels a freed cancellable.
    ~Deadline() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        done_changed_.notify_all();
        timer_.join();
        g_object_unref(cancellable_);
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    GCancellable* cancellable() const { return cancellable_; }
    bool expired() {
        std::lock_guard lock(mutex_);
        return expired_;
    }

private:
    GCancellable* cancellable_;
    std::mutex mutex_;
    std::condition_variable done_changed_;
    bool done_ = false;
    bool expired_ = false;
    std::thread timer_;  // last: starts once the members above exist
};

// The error text of a failed call; frees the GError.
std::string describe(GError* error, Deadline& deadline, std::chrono::milliseconds timeout) {
    std::string text;
    if (deadline.expired()) {
        // The time-out is rounded up to whole seconds: 1500 ms reads as 2 s, 30000 ms as 30 s.
        text = "the secure credential store did not answer within " +
               std::to_string((timeout.count() + 999) / 1000) + " s";
    } else {
        text = "the secure credential store is not available: ";
        text += error && error->message ? error->message : "unknown error";
    }
    if (error) g_error_free(error);
    return text;
}

// The shared connection to the service, or nothing with the reason in `error`.
SecretService* connect(Deadline& deadline, GError** error) {
    return secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, deadline.cancellable(), error);
}

GHashTable* attributesFor(const std::string& name) {
    return secret_attributes_build(schema(), "name", name.c_str(), nullptr);
}

}  // namespace

std::shared_ptr<CredentialStore> CredentialStore::standard() {
    std::lock_guard lock(installed_guard);
    // After install(nullptr) the slot is empty again, so the next call makes a fresh Secret
    // Service store.
    if (!installed()) installed() = std::make_shared<SecretServiceStore>();
    return installed();
}

void CredentialStore::install(std::shared_ptr<CredentialStore> store) {
    std::lock_guard lock(installed_guard);
    installed() = std::move(store);
}

SecretServiceStore::SecretServiceStore(std::chrono::milliseconds timeout) : timeout_(timeout) {}

CredentialResult SecretServiceStore::store(std::string_view name, std::string_view secret) {
    if (name.empty()) return {false, "a credential needs a name"};
    Deadline deadline(timeout_);
    GError* error = nullptr;
    SecretService* service = connect(deadline, &error);
    if (!service) return {false, describe(error, deadline, timeout_)};

    const std::string key(name);
    // The label is what keyring tools show for the item; it carries only the name, never the
    // secret.
    const std::string label = "Vantrel: " + key;
    GHashTable* attributes = attributesFor(key);
    // The explicit length keeps every byte of the secret, embedded nulls included.
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()),
                                          "text/plain");
    const gboolean stored =
        secret_service_store_sync(service, schema(), attributes, SECRET_COLLECTION_DEFAULT,
                                  label.c_str(), value, deadline.cancellable(), &error);
    secret_value_unref(value);
    g_hash_table_unref(attributes);
    g_object_unref(service);
    if (!stored) return {false, describe(error, deadline, timeout_)};
    return {true, {}};
}

CredentialLookup SecretServiceStore::read(std::string_view name) {
    if (name.empty()) return {false, std::nullopt, "a credential needs a name"};
    Deadline deadline(timeout_);
    GError* error = nullptr;
    SecretService* service = connect(deadline, &error);
    if (!service) return {false, std::nullopt, describe(error, deadline, timeout_)};

    GHashTable* attributes = attributesFor(std::string(name));
    SecretValue* value =
        secret_service_lookup_sync(service, schema(), attributes, deadline.cancellable(), &error);
    g_hash_table_unref(attributes);
    g_object_unref(service);
    // An error decides failure even if a value came back; no error and no value means nothing is
    // stored under the name, which counts as success.
    if (error) {
        if (value) secret_value_unref(value);
        return {false, std::nullopt, describe(error, deadline, timeout_)};
    }
    CredentialLookup result{true, std::nullopt, {}};
    if (value) {
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        // The secret is copied with its length; a null pointer from secret_value_get gives an
        // empty secret.
        result.secret.emplace(bytes ? bytes : "", bytes ? length : 0);
        secret_value_unref(value);  // the library wipes its copy
    }
    return result;
}

CredentialResult SecretServiceStore::remove(std::string_view name) {
    if (name.empty()) return {false, "a credential needs a name"};
    Deadline deadline(timeout_);
    GError* error = nullptr;
    SecretService* service = connect(deadline, &error);
    if (!service) return {false, describe(error, deadline, timeout_)};

    GHashTable* attributes = attributesFor(std::string(name));
    // False without an error means there was nothing to remove.
    secret_service_clear_sync(service, schema(), attributes, deadline.cancellable(), &error);
    g_hash_table_unref(attributes);
    g_object_unref(service);
    if (error) return {false, describe(error, deadline, timeout_)};
    return {true, {}};
}

}  // namespace vantrel
