#pragma once
// The online service client as the core uses it. A new object serves each call
// (`VantrelAPI::make`). Until the client is built, `UnbuiltVantrelAPI` fails every call:
// empty texts, one handler call with an error on the main queue, no internet, and a failed
// boilerplate download reported as the service would report it.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/Json.h"

namespace vantrel {

class Config;

struct HttpReply {
    int status = 0;
};

// What the stand-in (and later the client) needs of the application.
class VantrelAPIHost {
public:
    virtual ~VantrelAPIHost() = default;
    virtual void postToMain(std::function<void()> task) = 0;
    virtual void showNotification(const std::string& code, const std::string& message, const std::string& title,
                                  int priority) = 0;
    virtual void goToCreateView() = 0;
};

class VantrelAPI {
public:
    // reply (parsed JSON, none when not JSON), error (none on success), HTTP reply (none after a
    // transport failure). Always called once, on the main queue.
    using Handler = std::function<void(std::optional<ordered_json>, std::optional<std::string>,
                                       std::optional<HttpReply>)>;
    virtual ~VantrelAPI() = default;

    // The machine identifier (the analytics trait "computerCode").
    static std::string UUIDString();

    virtual void downloadFromGithub(const std::string& url, const Config& config, const std::string& boilerplateId) = 0;
    virtual void applicationAccount(const std::string& text, Handler handler) = 0;
    virtual bool isInternetAvail() = 0;
    virtual std::string sourceService(const ordered_json& request) = 0;
    virtual void userServiceByName(const std::string& name, Handler handler) = 0;
    virtual void browerstackCall(const ordered_json& request, Handler handler) = 0;

    // A new client object; tests and later issues replace the factory.
    static std::unique_ptr<VantrelAPI> make(VantrelAPIHost& host);
    static void setFactory(std::function<std::unique_ptr<VantrelAPI>(VantrelAPIHost&)> factory);
};

class UnbuiltVantrelAPI : public VantrelAPI {
public:
    explicit UnbuiltVantrelAPI(VantrelAPIHost& host) : host_(host) {}
    void downloadFromGithub(const std::string& url, const Config& config, const std::string& boilerplateId) override;
    void applicationAccount(const std::string& text, Handler handler) override;
    bool isInternetAvail() override;
    std::string sourceService(const ordered_json& request) override;
    void userServiceByName(const std::string& name, Handler handler) override;
    void browerstackCall(const ordered_json& request, Handler handler) override;

private:
    void fail(Handler handler);
    VantrelAPIHost& host_;
};

}  // namespace vantrel
