#include "service/VantrelAPI.h"

#include <mutex>

#include "platform/Unbuilt.h"
#include "service/ModelSourceFetch.h"

namespace vantrel {
namespace {

constexpr const char* kService = "the online service client";

std::mutex factoryGuard;
std::function<std::unique_ptr<VantrelAPI>(VantrelAPIHost&)>& factory() {
    static std::function<std::unique_ptr<VantrelAPI>(VantrelAPIHost&)> f;
    return f;
}

}  // namespace

std::string VantrelAPI::UUIDString() {
    Unbuilt::note("the machine identifier");
    return "";
}

std::unique_ptr<VantrelAPI> VantrelAPI::make(VantrelAPIHost& host) {
    std::lock_guard lock(factoryGuard);
    if (factory()) return factory()(host);
    return std::make_unique<UnbuiltVantrelAPI>(host);
}

void VantrelAPI::setFactory(std::function<std::unique_ptr<VantrelAPI>(VantrelAPIHost&)> f) {
    std::lock_guard lock(factoryGuard);
    factory() = std::move(f);
}

void UnbuiltVantrelAPI::fail(Handler handler) {
    if (!handler) return;
    host_.postToMain([handler = std::move(handler)] {
        handler(std::nullopt, std::string("not built yet: ") + kService, std::nullopt);
    });
}

void UnbuiltVantrelAPI::downloadFromGithub(const std::string&, const Config&, const std::string&) {
    Unbuilt::note("boilerplate downloads");
    host_.postToMain([&host = host_] {
        host.showNotification("500", "There was a problem downloading from Github", "Warning!", 1);
        host.goToCreateView();
    });
}

void UnbuiltVantrelAPI::applicationAccount(const std::string&, Handler handler) {
    Unbuilt::note(kService);
    fail(std::move(handler));
}

bool UnbuiltVantrelAPI::isInternetAvail() {
    Unbuilt::note("the reachability check");
    return false;
}

std::string UnbuiltVantrelAPI::sourceService(const ordered_json& request) {
    // The model-source fetch is real; only the service's other requests are still stand-ins.
    return HttpModelSource().sourceService(request);
}

void UnbuiltVantrelAPI::userServiceByName(const std::string&, Handler handler) {
    Unbuilt::note(kService);
    fail(std::move(handler));
}

void UnbuiltVantrelAPI::browerstackCall(const ordered_json&, Handler handler) {
    Unbuilt::note("the BrowserStack port request");
    fail(std::move(handler));
}

}  // namespace vantrel
