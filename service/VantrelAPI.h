#pragma once
// The online service client. Callers make a new object for each call (`VantrelAPI::make`); it
// holds nothing between calls, and a request outlives the object that sent it.
//
// Every asynchronous request is built and sent on a worker of the host's HTTP client (one thread
// per request, named after the service's or GitHub's queue label), its body parsed there, and its
// handler called exactly once, on the main queue. A transport failure (refused, reset, TLS,
// time-out, bad address, no address set) gives the error and no reply; any HTTP status is not an
// error: the reply is the parsed body (nothing when empty or not JSON) with that status. An
// answer larger than its cap (a page of GitHub repositories 4 MiB, every other answer 2 MiB) is a
// failure too: the error "the answer is larger than N bytes", no reply; nothing more of it is read.
//
// Account requests carry "Accept: application/json", "Authorization: JsonWebToken token" and
// "Authorization-Token: <token>" (left out when no token is stored), the token read when the
// request is built. Forms are "application/x-www-form-urlencoded" with every value
// percent-encoded. A request that carries a password, the token or the BrowserStack key is sent
// only over https, or over http to this machine (127.0.0.0/8, ::1, localhost); otherwise it fails
// at once and nothing is sent.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/Config.h"
#include "core/Json.h"
#include "service/ServiceSettings.h"

namespace vantrel {

class TransferWorkers;
class WaitingWindow;
namespace http {
class Client;
}
namespace s3 {
class S3;
struct S3Credentials;
}

struct HttpReply {
    int status = 0;
};

// What the client needs of the application.
class VantrelAPIHost {
public:
    virtual ~VantrelAPIHost() = default;
    virtual void postToMain(std::function<void()> task) = 0;
    virtual void showNotification(const std::string& code, const std::string& message, const std::string& title,
                                  int priority) = 0;
    virtual void goToCreateView() = 0;
    // The client whose workers send the requests; destroying it at quit cancels them.
    virtual http::Client& httpClient() = 0;
    // The stored session token, or nothing. Called on request workers.
    virtual std::optional<std::string> sessionToken() = 0;
    // The reachability check's window; null where there is none.
    virtual WaitingWindow* waitingWindow() = 0;

    // The cloud-storage transfers: the registry their threads belong to, and the targets of their
    // relays (each called on the main thread).
    virtual TransferWorkers& transfers() = 0;
    virtual void updateProgress(float fraction) = 0;
    virtual void uploadError(const std::string& error) = 0;
    virtual void uploadUserError(const std::string& error) = 0;
    virtual void completedUserUpload() = 0;
    virtual void saveConfigAndStartup(const Config& config) = 0;
    // Posts a notification without object or user info on the default centre.
    virtual void postNotification(const std::string& name) = 0;
};

// The parameters of the transfer workers, under the names their starters store them. Keys and
// tokens are wiped when a record is freed.
struct TransferKeys {
    std::string accessKey;
    std::string secret;
    std::string token;
    TransferKeys() = default;
    TransferKeys(std::string a, std::string s, std::string t = {})
        : accessKey(std::move(a)), secret(std::move(s)), token(std::move(t)) {}
    TransferKeys(const TransferKeys&) = default;
    TransferKeys& operator=(const TransferKeys&) = default;
    ~TransferKeys();
};
struct UploadParameters : TransferKeys {
    std::string directory, tempPublishedId, amazonPrefix, bucket;
    std::string lastPushed;  // carried along, never read
};
struct UserUploadParameters : TransferKeys {  // no session token
    std::string bucket, directory, bounds, region;
};
struct AvatarParameters : TransferKeys {
    std::string userId, bucket;
};
struct GithubDownloadParameters {
    std::string zipUrl;
    ConfigValues config;
};
struct PackageDownloadParameters : TransferKeys {
    std::string boilerplate;
    ConfigValues config;
    std::string bucket;
};

enum class TextEncoding { UTF8 };

class VantrelAPI {
public:
    // (reply, error, response): reply parsed from the body, nothing when not JSON; error, nothing
    // when a response arrived; response, nothing after a transport failure.
    using Handler = std::function<void(std::optional<ordered_json>, std::optional<std::string>,
                                       std::optional<HttpReply>)>;
    // (reply, error).
    using ReplyHandler = std::function<void(std::optional<ordered_json>, std::optional<std::string>)>;
    // (error, response): the body is not read.
    using StatusHandler = std::function<void(std::optional<std::string>, std::optional<HttpReply>)>;

    static constexpr const char* kNoServiceAddress = "The online service address is not set";
    static constexpr const char* kNoPortServiceAddress = "The BrowserStack port service address is not set";
    static constexpr const char* kWaitingText = "\n\n\nVantrel is checking your internet connection, please wait";

    virtual ~VantrelAPI() = default;

    // The machine identifier, ending in a line break ("" when the machine has none); also the
    // analytics trait "computerCode".
    static std::string UUIDString();
    // The computer's name as its user named it; also the analytics trait "computerName".
    static std::string machineName();
    // Percent-encodes a form or query value: every byte but ASCII letters, digits and "-._~"
    // becomes "%XX" (upper-case hex); a space is "%20". Nothing gives "".
    static std::string urlEncodeUsingEncoding(std::optional<std::string_view> text,
                                              TextEncoding encoding = TextEncoding::UTF8);

    // Account requests. `args` holds text values under the keys each names; a missing one is "".
    virtual void applicationAuth(const ordered_json& args, ReplyHandler handler) = 0;  // "email", "password"
    // "email", "username", "password", "avatar", "fullname"
    virtual void signup(const ordered_json& args, Handler handler) = 0;
    virtual void validateUsername(const ordered_json& args, ReplyHandler handler) = 0;  // "username"
    virtual void validateEmail(const ordered_json& args, ReplyHandler handler) = 0;     // "email"
    virtual void processReset(const ordered_json& args, ReplyHandler handler) = 0;      // "username"
    virtual void applicationAccount(const std::string& text, Handler handler) = 0;      // `text` unread

    // Boilerplates. "page" defaults to "1".
    virtual void loadBoilerplatesGithub(const ordered_json& args, ReplyHandler handler) = 0;
    virtual void loadBoilerplates(const ordered_json& args, ReplyHandler handler) = 0;  // "page", "type"
    virtual void addRemoveFavourite(const ordered_json& args, ReplyHandler handler) = 0;  // "boilerplateId"
    virtual void logBoilerplate(const std::string& boilerplateId, Handler handler) = 0;
    virtual void logThatBoilerplate(const std::string& boilerplateId) = 0;
    virtual void downloadFromGithub(const std::string& url, const Config& config, const std::string& boilerplateId) = 0;

    // Publishing and published projects; every one carries the account headers. The publish and
    // completion forms read the config's projectName, projectDescription, publishedId, domain and
    // password (an absent or empty one is sent as ""). "page" defaults to "1".
    virtual void getProductUrl(const std::string& publishedId, Handler handler) = 0;
    virtual void pushProject(const Config& config, Handler handler) = 0;
    virtual void completePushProject(const Config& config, Handler handler) = 0;
    virtual void loadProjects(const ordered_json& args, ReplyHandler handler) = 0;        // "page"
    virtual void deletePublished(const ordered_json& args, StatusHandler handler) = 0;    // "projectId"
    virtual void downloadPublished(const ordered_json& args, Handler handler) = 0;        // "projectId"
    // The publish request and the published-project lookup behind the reachability check, which
    // runs on the request's own worker and never blocks the caller: the waiting window shows from
    // the call until the check ends. `checked` runs on the main queue with `isInternetAvail`'s
    // answer, before the reply; only when it is true is the request sent and `handler` called.
    using Checked = std::function<void(bool reachable)>;
    virtual void pushProjectWhenReachable(const Config& config, Checked checked, Handler handler) = 0;
    virtual void downloadPublishedWhenReachable(const ordered_json& args, Checked checked, Handler handler) = 0;

    // Cloud-storage transfers. Each starter returns at once; its worker runs on a thread of the
    // host's transfer registry and reports through relays on the main thread, in its order.
    virtual void uploadToS3(const std::string& accessKey, const std::string& secret, const std::string& token,
                            const std::string& directory, const std::string& tempPublishedId,
                            const std::string& amazonPrefix, const std::string& bucket,
                            const std::string& lastPushed) = 0;
    // The uploads walk their folder as the other roads walk a project: a symbolic link is
    // followed only into the folder that bounds the walk (platform/ProjectBounds.h), a linked
    // folder entered under the link's own path. The publish upload and the avatars are bounded by
    // their own folder; the own-bucket upload by `bounds` (the project's folder, or a recorded
    // export folder outside it: publish/ExportFolder.h), and it uploads nothing when `directory`
    // itself leads out of `bounds`.
    virtual void uploadToUserS3(const std::string& accessKey, const std::string& secret, const std::string& bucket,
                                const std::string& directory, const std::string& bounds,
                                const std::string& region) = 0;
    virtual void uploadAvatarsToS3(const std::string& accessKey, const std::string& secret, const std::string& token,
                                   const std::string& userId, const std::string& bucket) = 0;
    virtual void downloadFromS3(const std::string& accessKey, const std::string& secret, const std::string& token,
                                const std::string& boilerplate, const Config& config, const std::string& bucket) = 0;
    // On the caller's thread: deletes the objects under `amazonPrefix` whose file is gone from
    // the config's root. `directory` is not read.
    virtual void listS3Files(const std::string& accessKey, const std::string& secret, const std::string& token,
                             const std::string& directory, const Config& config, const std::string& amazonPrefix,
                             const std::string& bucket) = 0;

    // Outside-service lookups.
    virtual void userServiceByName(const std::string& name, Handler handler) = 0;
    // "hostname", "port", "nodePort" (may be empty), "token" (the BrowserStack key)
    virtual void browerstackCall(const ordered_json& request, Handler handler) = 0;
    virtual std::string sourceService(const ordered_json& request) = 0;

    // Blocks the main thread behind the waiting window for at most 5 s: true only when the
    // network can reach the API host on port 443.
    virtual bool isInternetAvail() = 0;

    // A new client object; tests replace the factory with doubles.
    static std::unique_ptr<VantrelAPI> make(VantrelAPIHost& host);
    static void setFactory(std::function<std::unique_ptr<VantrelAPI>(VantrelAPIHost&)> factory);
};

// The client of the online service, GitHub's listing and BrowserStack's port service.
class OnlineVantrelAPI : public VantrelAPI {
public:
    // Makes the storage client of a transfer: (credentials, region name of the region table).
    using S3Maker = std::function<std::unique_ptr<s3::S3>(const s3::S3Credentials&, const std::string& region)>;

    explicit OnlineVantrelAPI(VantrelAPIHost& host, ServiceSettings settings = ServiceSettings::current(),
                              S3Maker makeS3 = {});

    void applicationAuth(const ordered_json& args, ReplyHandler handler) override;
    void signup(const ordered_json& args, Handler handler) override;
    void validateUsername(const ordered_json& args, ReplyHandler handler) override;
    void validateEmail(const ordered_json& args, ReplyHandler handler) override;
    void processReset(const ordered_json& args, ReplyHandler handler) override;
    void applicationAccount(const std::string& text, Handler handler) override;

    void loadBoilerplatesGithub(const ordered_json& args, ReplyHandler handler) override;
    void loadBoilerplates(const ordered_json& args, ReplyHandler handler) override;
    void addRemoveFavourite(const ordered_json& args, ReplyHandler handler) override;
    void logBoilerplate(const std::string& boilerplateId, Handler handler) override;
    void logThatBoilerplate(const std::string& boilerplateId) override;
    void downloadFromGithub(const std::string& url, const Config& config, const std::string& boilerplateId) override;

    void getProductUrl(const std::string& publishedId, Handler handler) override;
    void pushProject(const Config& config, Handler handler) override;
    void completePushProject(const Config& config, Handler handler) override;
    void loadProjects(const ordered_json& args, ReplyHandler handler) override;
    void deletePublished(const ordered_json& args, StatusHandler handler) override;
    void downloadPublished(const ordered_json& args, Handler handler) override;
    void pushProjectWhenReachable(const Config& config, Checked checked, Handler handler) override;
    void downloadPublishedWhenReachable(const ordered_json& args, Checked checked, Handler handler) override;

    void uploadToS3(const std::string& accessKey, const std::string& secret, const std::string& token,
                    const std::string& directory, const std::string& tempPublishedId, const std::string& amazonPrefix,
                    const std::string& bucket, const std::string& lastPushed) override;
    void uploadToUserS3(const std::string& accessKey, const std::string& secret, const std::string& bucket,
                        const std::string& directory, const std::string& bounds, const std::string& region) override;
    void uploadAvatarsToS3(const std::string& accessKey, const std::string& secret, const std::string& token,
                           const std::string& userId, const std::string& bucket) override;
    void downloadFromS3(const std::string& accessKey, const std::string& secret, const std::string& token,
                        const std::string& boilerplate, const Config& config, const std::string& bucket) override;
    void listS3Files(const std::string& accessKey, const std::string& secret, const std::string& token,
                     const std::string& directory, const Config& config, const std::string& amazonPrefix,
                     const std::string& bucket) override;

    // The workers, on the thread they are called on (the starters run them on a registry thread).
    void runUploadProcess(const UploadParameters& parameters);
    void runUserS3UploadProcess(const UserUploadParameters& parameters);
    void runUploadAvatars(const AvatarParameters& parameters);
    void runGithubDownloadProcess(const GithubDownloadParameters& parameters);
    void runDownloadProcess(const PackageDownloadParameters& parameters);

    void userServiceByName(const std::string& name, Handler handler) override;
    void browerstackCall(const ordered_json& request, Handler handler) override;
    std::string sourceService(const ordered_json& request) override;

    bool isInternetAvail() override;

    // What one request is, before it is built on its worker.
    struct Outgoing;

private:
    void send(Outgoing outgoing, std::function<void(std::optional<ordered_json>, std::optional<std::string>,
                                                    std::optional<HttpReply>)> deliver);
    void form(const std::string& path, std::vector<std::pair<std::string, std::string>> fields, bool secret,
              ReplyHandler handler);
    void accountGet(const std::string& pathAndQuery, Handler handler);
    void accountGet(const std::string& pathAndQuery, ReplyHandler handler);

    // A worker's own copy of this client, run on a registry thread.
    void startWorker(const std::string& name, std::function<void(OnlineVantrelAPI&)> work);
    // A store for these keys whose every request ends ("stopped") once the transfers stop.
    std::unique_ptr<s3::S3> storage(const TransferKeys& keys, bool withToken, const std::string& region) const;
    // Posts `call` to the main thread unless the transfers stopped (then, or when it runs).
    void relay(std::function<void(VantrelAPIHost&)> call);
    bool stopped() const;

    VantrelAPIHost& host_;
    ServiceSettings settings_;
    S3Maker makeS3_;
};

}  // namespace vantrel
