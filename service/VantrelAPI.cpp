/*
 * Sends every request of the online service client. Each public method fills an Outgoing record
 * (base address, encoded path and query, worker label, flags) and hands it to send. send builds
 * the http::ClientRequest on a worker of the host's HTTP client, after an optional reachability
 * check, and posts the outcome to the main thread. form (a POST of fields) and accountGet (a GET
 * with the account headers) are the two common shapes. A mutex-guarded factory lets make return a
 * replacement client, and isInternetAvail runs the same reachability probe on the caller's thread.
 */
#include "service/VantrelAPI.h"

#include <chrono>
#include <mutex>

#include "core/Log.h"
#include "core/QueryPairs.h"
#include "platform/WaitingWindow.h"
#include "platform/http/Client.h"
#include "service/MachineIdentity.h"
#include "service/ModelSourceFetch.h"
#include "service/Reachability.h"

namespace vantrel {
namespace {

constexpr const char* kFormType = "application/x-www-form-urlencoded";
// Applied to every request built in send, whatever its endpoint.
constexpr auto kConnectTimeout = std::chrono::seconds(10);
constexpr auto kTotalTimeout = std::chrono::seconds(60);
// The one limit for the probe, whether it runs on a request's worker or inside isInternetAvail.
constexpr auto kReachabilityLimit = std::chrono::seconds(5);
// The largest answers read: the service's are small JSON (an account, a page of boilerplates or
// of published projects); a page of 100 GitHub repositories runs to about 600 KB.
constexpr std::size_t kMostServiceAnswerBytes = std::size_t{2} << 20;
// 4 << 20 is 4 MiB, used only by loadBoilerplatesGithub; the 2 << 20 above is 2 MiB, the default
// of every Outgoing.
constexpr std::size_t kMostGithubAnswerBytes = std::size_t{4} << 20;

// Held by make while it calls the factory. A factory that itself calls make or setFactory would
// deadlock on this non-recursive mutex.
std::mutex factoryGuard;
// A function-local static, so the slot is built on first use; an empty function means make builds
// an OnlineVantrelAPI.
std::function<std::unique_ptr<VantrelAPI>(VantrelAPIHost&)>& factory() {
    static std::function<std::unique_ptr<VantrelAPI>(VantrelAPIHost&)> f;
    return f;
}

// An argument's value as text: a text as it is, a number or flag as JSON writes it, else "".
std::string textAt(const ordered_json& args, const char* key) {
    // Arrays, objects and non-object args all give "", so a caller cannot tell them from a missing
    // key.
    if (!args.is_object()) return "";
    auto it = args.find(key);
    if (it == args.end() || it->is_null()) return "";
    if (it->is_string()) return it->get<std::string>();
    // dump writes JSON text: 2 gives "2", true gives "true", 1.5 gives "1.5".
    if (it->is_number() || it->is_boolean()) return it->dump();
    return "";
}

std::string pageOf(const ordered_json& args) {
    // A present, non-null "page" goes through textAt: {"page": 3} gives "3", but {"page": [1]}
    // gives "", not "1". Only an absent or null page falls back to "1".
    if (args.is_object() && args.contains("page") && !args["page"].is_null()) return textAt(args, "page");
    return "1";
}

// Cuts at the first '?', so query values such as auth_token never reach logs or error texts. With
// no '?', find gives npos and the whole URL is kept.
std::string withoutQuery(const std::string& url) { return url.substr(0, url.find('?')); }

}  // namespace

// Filled on the caller's thread and moved whole into send's prepare closure; nothing of it is read
// on the caller's side afterwards.
struct OnlineVantrelAPI::Outgoing {
    Outgoing(std::string b, std::string p, std::string l)
        : base(std::move(b)), pathAndQuery(std::move(p)), label(std::move(l)) {}
    std::string base;           // the endpoint setting; empty: there is none
    // Becomes the request's failure reason when base is empty; the GitHub and port-service calls
    // replace it with their own text.
    const char* noBase = VantrelAPI::kNoServiceAddress;
    std::string pathAndQuery;   // after the base, values already encoded
    std::string label;          // the worker thread's name
    bool account = false;       // the account headers
    bool typedGet = false;      // a GET that still names the form type, first
    bool parse = true;          // false: the body is never read
    std::size_t mostBytes = kMostServiceAnswerBytes;  // a larger answer is a failure
    bool secret = false;        // carries a password or a key (the token counts when present)
    std::vector<std::pair<std::string, std::string>> form;  // a POST's fields, values not yet encoded
    http::Headers headers;      // fields after the account headers
    // Set: the reachability check runs on the worker first, behind the waiting window, and only a
    // reachable host gets the request (VantrelAPI::pushProjectWhenReachable).
    Checked checked;
};

// The host is held by reference, and each request captures that reference. The host therefore has
// to outlive every request in flight, not just this object.
OnlineVantrelAPI::OnlineVantrelAPI(VantrelAPIHost& host, ServiceSettings settings, S3Maker makeS3)
    : host_(host), settings_(std::move(settings)), makeS3_(std::move(makeS3)) {}

std::string VantrelAPI::UUIDString() { return machine::identifier(); }

std::string VantrelAPI::machineName() { return machine::name(); }

// The encoding argument is ignored. With the unreserved set "-._~", "a b&c" becomes "a%20b%26c".
std::string VantrelAPI::urlEncodeUsingEncoding(std::optional<std::string_view> text, TextEncoding) {
    // Texts are UTF-8 throughout the program: the bytes are encoded as they are.
    if (!text) return "";
    return percentEncode(*text, "-._~");
}

std::unique_ptr<VantrelAPI> VantrelAPI::make(VantrelAPIHost& host) {
    std::lock_guard lock(factoryGuard);
    // An installed factory decides everything; the default client is built with
    // ServiceSettings::current() and no S3 maker.
    if (factory()) return factory()(host);
    return std::make_unique<OnlineVantrelAPI>(host);
}

void VantrelAPI::setFactory(std::function<std::unique_ptr<VantrelAPI>(VantrelAPIHost&)> f) {
    std::lock_guard lock(factoryGuard);
    // Passing an empty function restores the default client.
    factory() = std::move(f);
}

void OnlineVantrelAPI::send(Outgoing outgoing, std::function<void(std::optional<ordered_json>,
                                                                   std::optional<std::string>,
                                                                   std::optional<HttpReply>)> deliver) {
    // Written by prepare, read by the completion for its log line; left empty when prepare fails
    // before building the URL, which gives "service request not sent".
    auto shownUrl = std::make_shared<std::string>();
    VantrelAPIHost& host = host_;
    // Copied out before outgoing is moved into prepare, because the completion needs both values.
    std::string label = outgoing.label;
    const bool parse = outgoing.parse;
    // The reachability check (when asked for): the window shows now, on the caller's thread; the
    // check runs on the worker, and an unreachable host is answered through `checked` alone.
    auto unreachable = std::make_shared<bool>(false);  // written and read on the worker only
    std::string reachHost;
    WaitingWindow* window = nullptr;
    // With no API host to probe, checked(false) is posted and nothing else happens: deliver never
    // runs, so the caller's handler is never called.
    if (outgoing.checked) {
        reachHost = settings_.apiHost();
        if (reachHost.empty()) {
            host_.postToMain([checked = std::move(outgoing.checked)] { checked(false); });
            return;
        }
        // Shown here on the caller's thread and hidden only in the task the worker posts after the
        // probe.
        window = host_.waitingWindow();
        if (window) window->show(kWaitingText);
    }
    // Runs on the worker. Returning nullopt with whyNot set fails the request without sending
    // anything.
    auto prepare = [&host, outgoing = std::move(outgoing), shownUrl, unreachable, reachHost,
                    window](std::string& whyNot) -> std::optional<http::ClientRequest> {
        if (outgoing.checked) {
            // Blocks this worker for up to 5 s; the caller has already returned.
            const bool reachable = networkCanReach(reachHost, 443, kReachabilityLimit);
            // checked is copied into the task and posted before the request is sent, so it is
            // queued ahead of the reply.
            host.postToMain([window, checked = outgoing.checked, reachable] {
                if (window) window->hide();
                checked(reachable);
            });
            // The completion sees this flag and drops the result, so an unreachable host is
            // reported only through checked.
            if (!reachable) {
                *unreachable = true;
                whyNot = "unreachable";
                return std::nullopt;
            }
        }
        if (outgoing.base.empty()) {
            whyNot = outgoing.noBase;
            return std::nullopt;
        }
        // The URL is plain concatenation; pathAndQuery must already carry its leading "/" or "?"
        // and its encoded values.
        http::ClientRequest request(outgoing.base + outgoing.pathAndQuery);
        *shownUrl = withoutQuery(request.url);
        request.connectTimeout = kConnectTimeout;
        request.totalTimeout = kTotalTimeout;
        request.maxBodyBytes = outgoing.mostBytes;
        // A local copy, because a stored token raises it below.
        bool secret = outgoing.secret;
        // Any form field makes this a POST. Names are written as they are; only values are
        // percent-encoded.
        if (!outgoing.form.empty()) {
            request.method = "POST";
            request.headers.set("content-type", kFormType);
            std::string body;
            // Example: {{"username","a b"},{"email","x"}} gives the body "username=a%20b&email=x".
            for (const auto& [name, value] : outgoing.form) {
                if (!body.empty()) body += '&';
                body += name + "=" + VantrelAPI::urlEncodeUsingEncoding(value);
            }
            request.body = std::move(body);
        } else if (outgoing.typedGet) {
            request.headers.set("content-type", kFormType);
        }
        if (outgoing.account) {
            // Read on the worker as the request is built, so a token stored or cleared after the
            // call is still seen.
            std::optional<std::string> token = host.sessionToken();
            request.headers.set("Accept", "application/json");
            request.headers.set("Authorization", "JsonWebToken token");
            // An empty token counts as none: no Authorization-Token field, and the request does
            // not become secret.
            if (token && !token->empty()) {
                secret = true;
                // A token that would break the header is not sent at all.
                if (http::isSafeHeaderValue(*token)) request.headers.set("Authorization-Token", *token);
            }
        }
        // Set after the account headers, so a field of the same name given in Outgoing is the one
        // set last.
        for (const auto& [name, value] : outgoing.headers.fields()) request.headers.set(name, value);
        // Checked only after the token step, so an account GET becomes secret once a token is
        // present. The error names the URL without its query.
        if (secret && !http::Client::isPrivateTransport(request.url)) {
            whyNot = "A password, key or session token is only sent over https; the address " + *shownUrl +
                     " is not";
            return std::nullopt;
        }
        return request;
    };
    host_.httpClient().send(std::move(prepare), label,
                            [&host, shownUrl, parse, unreachable, deliver = std::move(deliver)](http::ClientResponse response) {
        // The probe failed and checked(false) is already posted, so nothing is delivered.
        if (*unreachable) return;
        std::optional<ordered_json> reply;
        std::optional<std::string> error;
        std::optional<HttpReply> status;
        // ok means an answer arrived, whatever its status; only then is a status reported, and
        // only otherwise an error.
        if (response.ok) {
            // A body that is not JSON leaves reply empty, and so does an empty or unparsed (parse
            // false) body.
            if (parse && !response.body.empty()) reply = json::parse(response.body).value;
            // The text goes once it is parsed: only the value travels on to the main thread.
            std::string().swap(response.body);
            status = HttpReply{static_cast<int>(response.status)};
        } else {
            error = response.error;
            logLine((shownUrl->empty() ? std::string("service request not sent") : "service request to " + *shownUrl +
                                                                                     " failed") +
                    ": " + response.error);
        }
        // The value is handed on, never copied: a copy of a large reply costs as much as the parse.
        host.postToMain([deliver, reply = std::move(reply), error = std::move(error), status]() mutable {
            deliver(std::move(reply), std::move(error), status);
        });
    });
}

// A POST to the service without account headers; the HTTP status is dropped before the handler.
void OnlineVantrelAPI::form(const std::string& path, std::vector<std::pair<std::string, std::string>> fields,
                            bool secret, ReplyHandler handler) {
    Outgoing out(settings_.apiBaseUrl, path, settings_.serviceQueueLabel);
    out.secret = secret;
    out.form = std::move(fields);
    send(std::move(out), [handler = std::move(handler)](auto reply, auto error, auto) {
        if (handler) handler(std::move(reply), std::move(error));
    });
}

// A GET with the account headers; the caller encodes every query value.
void OnlineVantrelAPI::accountGet(const std::string& pathAndQuery, Handler handler) {
    Outgoing out(settings_.apiBaseUrl, pathAndQuery, settings_.serviceQueueLabel);
    out.account = true;
    send(std::move(out), [handler = std::move(handler)](auto reply, auto error, auto status) {
        if (handler) handler(std::move(reply), std::move(error), status);
    });
}

void OnlineVantrelAPI::accountGet(const std::string& pathAndQuery, ReplyHandler handler) {
    // Forwards to the Handler overload, dropping the status.
    accountGet(pathAndQuery, Handler([handler = std::move(handler)](auto reply, auto error, auto) {
                   if (handler) handler(std::move(reply), std::move(error));
               }));
}

// ---- Account requests --------------------------------------------------------------------------

void OnlineVantrelAPI::applicationAuth(const ordered_json& args, ReplyHandler handler) {
    // Secret because of the password, so it fails unless the service address is https or this
    // machine.
    form("/applicationauthentication",
         {{"usernameoremail", textAt(args, "email")},
          {"password", textAt(args, "password")},
          {"machineCode", UUIDString()},
          {"machineName", machineName()}},
         true, std::move(handler));
}

void OnlineVantrelAPI::signup(const ordered_json& args, Handler handler) {
    // Built directly rather than through form, because signup's Handler keeps the status.
    Outgoing out(settings_.apiBaseUrl, "/signup", settings_.serviceQueueLabel);
    out.secret = true;
    out.form = {{"username", textAt(args, "username")},
                {"email", textAt(args, "email")},
                {"fullname", textAt(args, "fullname")},
                {"avatar", textAt(args, "avatar")},
                {"password", textAt(args, "password")},
                {"machineCode", UUIDString()},
                {"machineName", machineName()}};
    send(std::move(out), [handler = std::move(handler)](auto reply, auto error, auto status) {
        if (handler) handler(std::move(reply), std::move(error), status);
    });
}

void OnlineVantrelAPI::validateUsername(const ordered_json& args, ReplyHandler handler) {
    form("/validateusername", {{"username", textAt(args, "username")}}, false, std::move(handler));
}

void OnlineVantrelAPI::validateEmail(const ordered_json& args, ReplyHandler handler) {
    form("/validateemail", {{"email", textAt(args, "email")}}, false, std::move(handler));
}

void OnlineVantrelAPI::processReset(const ordered_json& args, ReplyHandler handler) {
    // The args key "username" is sent as the field "usernameoremail".
    form("/resetpassword", {{"usernameoremail", textAt(args, "username")}}, false, std::move(handler));
}

void OnlineVantrelAPI::applicationAccount(const std::string&, Handler handler) {
    // The text argument is not read.
    accountGet("/applicationaccount", std::move(handler));
}

// ---- Boilerplates ------------------------------------------------------------------------------

void OnlineVantrelAPI::loadBoilerplatesGithub(const ordered_json& args, ReplyHandler handler) {
    // No account headers and not secret. With no page given, the path ends
    // "repos?page=1&per_page=100".
    Outgoing out(settings_.githubApiUrl,
                 "/orgs/TeamVantrelBoilerplates/repos?page=" + urlEncodeUsingEncoding(pageOf(args)) + "&per_page=100",
                 settings_.githubQueueLabel);
    out.noBase = "The GitHub API address is not set";
    out.mostBytes = kMostGithubAnswerBytes;
    out.headers.set("Accept", "application/vnd.github.v3+json");
    send(std::move(out), [handler = std::move(handler)](auto reply, auto error, auto) {
        if (handler) handler(std::move(reply), std::move(error));
    });
}

void OnlineVantrelAPI::loadBoilerplates(const ordered_json& args, ReplyHandler handler) {
    const std::string type = textAt(args, "type");
    std::string path = "/getboilerplates?";
    // Only these three types are passed on, unencoded because they are fixed. Example: "shared",
    // page 2 gives "/getboilerplates?type=shared&page=2"; "public" or "" gives
    // "/getboilerplates?page=2".
    if (type == "private" || type == "shared" || type == "favourites") path += "type=" + type + "&";
    accountGet(path + "page=" + urlEncodeUsingEncoding(pageOf(args)), std::move(handler));
}

void OnlineVantrelAPI::addRemoveFavourite(const ordered_json& args, ReplyHandler handler) {
    // A missing boilerplateId sends "id=" with an empty value.
    accountGet("/addremovefavourite?id=" + urlEncodeUsingEncoding(textAt(args, "boilerplateId")), std::move(handler));
}

void OnlineVantrelAPI::logBoilerplate(const std::string& boilerplateId, Handler handler) {
    accountGet("/logboilerplate?id=" + urlEncodeUsingEncoding(boilerplateId), std::move(handler));
}

void OnlineVantrelAPI::logThatBoilerplate(const std::string& boilerplateId) {
    // A temporary client with the same host, settings and S3 maker; it is destroyed at the end of
    // this statement while the request carries on. The empty handler discards the result.
    OnlineVantrelAPI(host_, settings_, makeS3_).logBoilerplate(boilerplateId, [](auto, auto, auto) {});
}

// ---- Publishing and published projects --------------------------------------------------------

namespace {
// An absent value and an empty one are both sent as "".
std::string nonEmpty(const std::optional<std::string>& value) { return value.value_or(""); }
}  // namespace

void OnlineVantrelAPI::getProductUrl(const std::string& publishedId, Handler handler) {
    accountGet("/getprojecturl?id=" + urlEncodeUsingEncoding(publishedId), std::move(handler));
}

void OnlineVantrelAPI::pushProject(const Config& config, Handler handler) {
    // nullptr converts to an empty Checked, so no probe runs and no window shows.
    OnlineVantrelAPI::pushProjectWhenReachable(config, nullptr, std::move(handler));
}

void OnlineVantrelAPI::pushProjectWhenReachable(const Config& config, Checked checked, Handler handler) {
    // One snapshot, so all five fields come from the same config state.
    const Config::Snapshot c = config.snapshot();
    Outgoing out(settings_.apiBaseUrl, "/publish", settings_.serviceQueueLabel);  // no check when `checked` is empty
    out.account = true;
    out.secret = true;  // the publish password
    out.form = {{"name", nonEmpty(c->projectName)},
                {"description", nonEmpty(c->projectDescription)},
                {"id", nonEmpty(c->publishedId)},
                {"domain", nonEmpty(c->domain)},
                {"password", nonEmpty(c->password)}};
    out.checked = std::move(checked);
    send(std::move(out), [handler = std::move(handler)](auto reply, auto error, auto status) {
        if (handler) handler(std::move(reply), std::move(error), status);
    });
}

void OnlineVantrelAPI::completePushProject(const Config& config, Handler handler) {
    const Config::Snapshot c = config.snapshot();
    // Not marked secret, but a stored token still makes it secret when built.
    Outgoing out(settings_.apiBaseUrl, "/completepublish", settings_.serviceQueueLabel);
    out.account = true;
    out.form = {{"name", nonEmpty(c->projectName)}, {"id", nonEmpty(c->publishedId)}};
    send(std::move(out), [handler = std::move(handler)](auto reply, auto error, auto status) {
        if (handler) handler(std::move(reply), std::move(error), status);
    });
}

void OnlineVantrelAPI::loadProjects(const ordered_json& args, ReplyHandler handler) {
    accountGet("/getpublished?page=" + urlEncodeUsingEncoding(pageOf(args)), std::move(handler));
}

void OnlineVantrelAPI::deletePublished(const ordered_json& args, StatusHandler handler) {
    Outgoing out(settings_.apiBaseUrl, "/deletepublished?id=" + urlEncodeUsingEncoding(textAt(args, "projectId")),
                 settings_.serviceQueueLabel);
    out.account = true;
    // The body is never read; the handler gets only the error or the status.
    out.parse = false;
    send(std::move(out), [handler = std::move(handler)](auto, auto error, auto status) {
        if (handler) handler(std::move(error), status);
    });
}

void OnlineVantrelAPI::downloadPublished(const ordered_json& args, Handler handler) {
    OnlineVantrelAPI::downloadPublishedWhenReachable(args, nullptr, std::move(handler));
}

void OnlineVantrelAPI::downloadPublishedWhenReachable(const ordered_json& args, Checked checked, Handler handler) {
    Outgoing out(settings_.apiBaseUrl, "/downloadPublished?id=" + urlEncodeUsingEncoding(textAt(args, "projectId")),
                 settings_.serviceQueueLabel);
    out.account = true;
    out.typedGet = true;
    out.checked = std::move(checked);
    send(std::move(out), [handler = std::move(handler)](auto reply, auto error, auto status) {
        if (handler) handler(std::move(reply), std::move(error), status);
    });
}

// ---- Outside-service lookups -------------------------------------------------------------------

void OnlineVantrelAPI::userServiceByName(const std::string& name, Handler handler) {
    accountGet("/getuserservicebyname?serviceName=" + urlEncodeUsingEncoding(name), std::move(handler));
}

void OnlineVantrelAPI::browerstackCall(const ordered_json& request, Handler handler) {
    const std::string hostname = urlEncodeUsingEncoding(textAt(request, "hostname"));
    const std::string port = urlEncodeUsingEncoding(textAt(request, "port"));
    // Read raw, so its emptiness is tested before any encoding.
    const std::string nodePort = textAt(request, "nodePort");
    // Commas are written unencoded. Example: hostname "h", port "45691" gives "h,45691,0"; with
    // nodePort "9000" it becomes "h,45691,0,h,9000,0".
    std::string hostports = hostname + "," + port + ",0";
    if (!nodePort.empty()) hostports += "," + hostname + "," + urlEncodeUsingEncoding(nodePort) + ",0";
    // The path starts with "?", so the query follows the port-service address directly. The key
    // travels in the query, which is why the request is secret.
    Outgoing out(settings_.portServiceUrl,
                 "?hostports=" + hostports + "&localServer=0&version=4.0&auth_token=" +
                     urlEncodeUsingEncoding(textAt(request, "token")),
                 settings_.serviceQueueLabel);
    out.noBase = kNoPortServiceAddress;
    out.secret = true;
    // A plain Accept header: this endpoint gets no account headers.
    out.headers.set("Accept", "application/json");
    send(std::move(out), [handler = std::move(handler)](auto reply, auto error, auto status) {
        if (handler) handler(std::move(reply), std::move(error), status);
    });
}

std::string OnlineVantrelAPI::sourceService(const ordered_json& request) {
    // Answered on the caller's thread by a fresh HttpModelSource each call.
    return HttpModelSource().sourceService(request);
}

// ---- Reachability ------------------------------------------------------------------------------

bool OnlineVantrelAPI::isInternetAvail() {
    // Runs wholly on the caller's thread; with no API host it answers false without showing the
    // window.
    const std::string host = settings_.apiHost();
    if (host.empty()) return false;
    WaitingWindow* window = host_.waitingWindow();
    if (window) window->show(kWaitingText);
    const bool reachable = networkCanReach(host, 443, kReachabilityLimit);
    if (window) window->hide();
    return reachable;
}

}  // namespace vantrel
