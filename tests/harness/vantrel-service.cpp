// One call of the online service client, for whole-run checks and by hand:
//   vantrel-service OP 'ARG'   one request on a fresh client (the program's `make` and settings),
//                              ARG a JSON object or, for the operations that take a text, that text;
//                              each handler call prints `handler {"reply":…,"error":…,"status":…}`.
//                              Exits 0 once 2 s pass with no handler call and no request under way
//                              after the first call (or, for logThatBoilerplate, after the request),
//                              or prints "no handler" and exits 1 after 90 s without one.
//   vantrel-service encode TEXT | uuid | machine-name | reachable | token T | token-remove
// The storage transfers, with positional arguments; each relay prints `relay <name> <argument>`, a
// posted notification `posted: <name>`, and the program exits once the worker has ended:
//   vantrel-service uploadToS3 ACCESS SECRET TOKEN DIR PUBLISHED-ID PREFIX BUCKET LAST-PUSHED
//   vantrel-service uploadToUserS3 ACCESS SECRET BUCKET DIR BOUNDS REGION
//   vantrel-service uploadAvatarsToS3 ACCESS SECRET TOKEN USER-ID BUCKET
//   vantrel-service downloadFromGithub URL PROJECT-FOLDER [BOILERPLATE-ID]
//   vantrel-service downloadFromS3 ACCESS SECRET TOKEN BOILERPLATE PROJECT-FOLDER BUCKET
//   vantrel-service listS3Files ACCESS SECRET TOKEN DIR PROJECT-FOLDER PREFIX BUCKET   (prints "listed")
// The storage endpoint is VANTREL_S3_ENDPOINT's.
// The session token is the Secret Service's ("token"); the reachability check shows its window
// (offscreen without a display) and prints "window shown" and "window hidden".
#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <filesystem>
#include <string>
#include <vector>

#include "app/SessionToken.h"
#include "core/Json.h"
#include "platform/CredentialStore.h"
#include "platform/MainQueue.h"
#include "platform/http/Client.h"
#include "service/TransferWorkers.h"
#include "service/VantrelAPI.h"
#include "ui/QtWaitingWindow.h"

using namespace vantrel;
using Clock = std::chrono::steady_clock;

namespace {

class PrintingWindow final : public WaitingWindow {
public:
    void show(const std::string& text) override {
        window_.show(text);
        std::printf("window shown\n");
        std::fflush(stdout);
    }
    void hide() override {
        window_.hide();
        std::printf("window hidden\n");
        std::fflush(stdout);
    }

private:
    QtWaitingWindow window_;
};

class Host final : public VantrelAPIHost {
public:
    SessionToken token{CredentialStore::standard()};
    std::unique_ptr<http::Client> client = std::make_unique<http::Client>();
    WaitingWindow* window = nullptr;
    TransferWorkers workers;

    void postToMain(std::function<void()> task) override { MainQueue::post(std::move(task)); }
    void showNotification(const std::string& code, const std::string& message, const std::string& title,
                          int) override {
        std::printf("notification %s\n", json::dump({{"status", code}, {"message", message}, {"title", title}}).c_str());
    }
    void goToCreateView() override { std::printf("goToCreateView\n"); }
    http::Client& httpClient() override { return *client; }
    std::optional<std::string> sessionToken() override { return token.get(); }
    WaitingWindow* waitingWindow() override { return window; }
    TransferWorkers& transfers() override { return workers; }
    void updateProgress(float fraction) override { line("relay progressCounter " + number(fraction)); }
    void uploadError(const std::string& error) override { line("relay uploadError " + error); }
    void uploadUserError(const std::string& error) override { line("relay uploadUserError " + error); }
    void completedUserUpload() override { line("relay completedUserUpload"); }
    void saveConfigAndStartup(const Config& config) override {
        line("relay finishedDownload " + config.snapshot()->root.value_or(""));
    }
    void postNotification(const std::string& name) override { line("posted: " + name); }

private:
    static std::string number(float value) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
        return text;
    }
    static void line(const std::string& text) {
        std::printf("%s\n", text.c_str());
        std::fflush(stdout);
    }
};

int handlerCalls = 0;
Clock::time_point lastCall;

void print(std::optional<ordered_json> reply, std::optional<std::string> error, std::optional<HttpReply> status) {
    ordered_json line = {{"reply", reply ? *reply : ordered_json()},
                         {"error", error ? ordered_json(*error) : ordered_json()},
                         {"status", status ? ordered_json(status->status) : ordered_json()}};
    std::printf("handler %s\n", json::dump(line).c_str());
    std::fflush(stdout);
    ++handlerCalls;
    lastCall = Clock::now();
}

VantrelAPI::Handler full() { return [](auto r, auto e, auto s) { print(std::move(r), std::move(e), s); }; }
VantrelAPI::ReplyHandler replyOnly() { return [](auto r, auto e) { print(std::move(r), std::move(e), std::nullopt); }; }

// A text argument: a JSON text or number as its text, anything else as written.
std::string textArgument(const std::string& raw) {
    auto parsed = json::parse(raw);
    if (parsed && parsed.value->is_string()) return parsed.value->get<std::string>();
    if (parsed && parsed.value->is_number()) return parsed.value->dump();
    return raw;
}

int usage() {
    std::fprintf(stderr,
                 "usage: vantrel-service OP 'JSON' | encode TEXT | uuid | machine-name | reachable | token T | "
                 "token-remove\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string op = argv[1];
    const std::string arg = argc > 2 ? argv[2] : "";

    if (op == "encode") {
        std::printf("%s\n", VantrelAPI::urlEncodeUsingEncoding(arg).c_str());
        return 0;
    }
    if (op == "uuid") {
        std::string id = VantrelAPI::UUIDString();
        std::printf("%s", id.empty() ? "\n" : id.c_str());
        return 0;
    }
    if (op == "machine-name") {
        std::printf("%s\n", VantrelAPI::machineName().c_str());
        return 0;
    }
    if (op == "token" || op == "token-remove") {
        SessionToken token(CredentialStore::standard());
        if (op == "token") token.set(arg);
        else token.remove();
        std::printf("ok\n");
        return 0;
    }

    MainQueue::installLoop();
    Host host;
    if (op == "reachable") {
        if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
        QApplication application(argc, argv);
        PrintingWindow window;
        host.window = &window;
        const bool yes = VantrelAPI::make(host)->isInternetAvail();
        std::printf("%s\n", yes ? "YES" : "NO");
        return 0;
    }

    static const std::map<std::string, int> transfers = {{"uploadToS3", 8},     {"uploadToUserS3", 6},
                                                         {"uploadAvatarsToS3", 5}, {"downloadFromGithub", 2},
                                                         {"downloadFromS3", 6},  {"listS3Files", 7}};
    if (auto known = transfers.find(op); known != transfers.end()) {
        if (argc < 2 + known->second) return usage();
        std::vector<std::string> a(argv + 2, argv + argc);
        auto configFor = [](const std::string& folder) {
            ConfigValues values;
            std::string root = folder;
            if (!root.empty() && root.back() != '/') root += '/';
            values.root = root;
            std::string name = folder;
            while (name.size() > 1 && name.back() == '/') name.pop_back();
            values.projectName = std::filesystem::path(name).filename().string();
            return std::make_unique<Config>(values);
        };
        {
            auto api = VantrelAPI::make(host);
            if (op == "uploadToS3") api->uploadToS3(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
            else if (op == "uploadToUserS3") api->uploadToUserS3(a[0], a[1], a[2], a[3], a[4], a[5]);
            else if (op == "uploadAvatarsToS3") api->uploadAvatarsToS3(a[0], a[1], a[2], a[3], a[4]);
            else if (op == "downloadFromGithub") api->downloadFromGithub(a[0], *configFor(a[1]), a.size() > 2 ? a[2] : "");
            else if (op == "downloadFromS3") api->downloadFromS3(a[0], a[1], a[2], a[3], *configFor(a[4]), a[5]);
            else {
                api->listS3Files(a[0], a[1], a[2], a[3], *configFor(a[4]), a[5], a[6]);
                std::printf("listed\n");
                return 0;
            }
        }
        MainQueue::runUntil([&] { return host.workers.running() == 0; }, std::chrono::minutes(10));
        MainQueue::drain();          // the last relays, posted before the worker ended
        host.workers.stopAndJoin();  // already ended: this only joins
        host.client.reset();
        return 0;
    }

    const auto parsed = json::parse(arg.empty() ? "{}" : arg);
    const ordered_json args = parsed ? *parsed.value : ordered_json::object();
    bool expectsHandler = true;
    {
        auto api = VantrelAPI::make(host);  // dropped at once: requests outlive their object
        if (op == "applicationAuth") api->applicationAuth(args, replyOnly());
        else if (op == "signup") api->signup(args, full());
        else if (op == "validateUsername") api->validateUsername(args, replyOnly());
        else if (op == "validateEmail") api->validateEmail(args, replyOnly());
        else if (op == "processReset") api->processReset(args, replyOnly());
        else if (op == "applicationAccount") api->applicationAccount(textArgument(arg), full());
        else if (op == "loadBoilerplatesGithub") api->loadBoilerplatesGithub(args, replyOnly());
        else if (op == "loadBoilerplates") api->loadBoilerplates(args, replyOnly());
        else if (op == "addRemoveFavourite") api->addRemoveFavourite(args, replyOnly());
        else if (op == "logBoilerplate") api->logBoilerplate(textArgument(arg), full());
        else if (op == "logThatBoilerplate") {
            api->logThatBoilerplate(textArgument(arg));
            expectsHandler = false;
        } else if (op == "userServiceByName") api->userServiceByName(textArgument(arg), full());
        else if (op == "browerstackCall") api->browerstackCall(args, full());
        else if (op == "sourceService") {
            std::printf("%s\n", json::dump(api->sourceService(args)).c_str());
            return 0;
        } else return usage();
    }

    const auto started = Clock::now();
    auto quiet = [&] {
        const bool idle = host.client->sendersRunning() == 0;
        if (!expectsHandler) return idle && Clock::now() - started > std::chrono::seconds(2);
        return handlerCalls > 0 && idle && Clock::now() - lastCall > std::chrono::seconds(2);
    };
    MainQueue::runUntil(quiet, std::chrono::seconds(90));
    if (expectsHandler && handlerCalls == 0) {
        std::printf("no handler\n");
        host.client.reset();
        return 1;
    }
    host.client.reset();
    return 0;
}
