#include "platform/http/Client.h"

#include <curl/curl.h>

#include <exception>
#include <future>
#include <memory>

#include "core/Log.h"

namespace vantrel::http {
namespace {

void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* headers = static_cast<Headers*>(user);
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        *headers = Headers{};  // a new response (after 100 Continue or a proxy's answer)
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        auto value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        headers->add(line.substr(0, colon), value);
    }
    return size * count;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* cancel = static_cast<const std::atomic<bool>*>(user);
    return cancel && cancel->load() ? 1 : 0;
}

}  // namespace

ClientResponse Client::perform(const ClientRequest& request, const std::atomic<bool>* cancel) {
    initialiseCurlOnce();
    ClientResponse response;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) {
        response.error = "could not start an HTTP request";
        return response;
    }
    curl_slist* list = nullptr;
    for (const auto& [name, value] : request.headers.fields()) {
        if (!isSafeHeaderName(name) || !isSafeHeaderValue(value)) continue;
        list = curl_slist_append(list, (name + ": " + value).c_str());
    }
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(list, &curl_slist_free_all);
    char errorText[CURL_ERROR_SIZE] = {};
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
#if LIBCURL_VERSION_NUM >= 0x075500
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
#else
    curl_easy_setopt(h, CURLOPT_PROTOCOLS, CURLPROTO_HTTP | CURLPROTO_HTTPS);
#endif
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectTimeout.count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.totalTimeout.count()));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headerList.get());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &response.body);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &response.headers);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, cancel);
    CURLcode code = curl_easy_perform(h);
    if (code != CURLE_OK) {
        response.error = code == CURLE_ABORTED_BY_CALLBACK ? "cancelled"
                         : errorText[0]                     ? errorText
                                                            : curl_easy_strerror(code);
        response.body.clear();
        return response;
    }
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    response.ok = true;
    return response;
}

ClientResponse Client::get(const ClientRequest& request) { return perform(request, nullptr); }

Client::Client() = default;

Client::~Client() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    cancel_ = true;
    // The requests still queued run now, each at once with "cancelled", on the client's thread;
    // the last task posted is the end of them.
    std::promise<void> drained;
    if (requests_.post([&drained] { drained.set_value(); })) drained.get_future().wait();
    requests_.shutdown();
}

void Client::getAsync(ClientRequest request, std::function<void(ClientResponse)> done) {
    {
        std::lock_guard lock(mutex_);
        if (!stopping_) {
            ++pending_;
            requests_.post([this, request = std::move(request), done = std::move(done)] { runOne(request, done); });
            return;
        }
    }
    ClientResponse cancelled;
    cancelled.error = "cancelled";
    if (done) done(std::move(cancelled));
}

bool Client::isBusy() const {
    std::lock_guard lock(mutex_);
    return pending_ > 0;
}

void Client::runOne(const ClientRequest& request, const std::function<void(ClientResponse)>& done) {
    bool stopping;
    {
        std::lock_guard lock(mutex_);
        stopping = stopping_;
    }
    ClientResponse response;
    if (stopping) {
        response.error = "cancelled";
    } else {
        response = perform(request, &cancel_);
    }
    try {
        if (done) done(std::move(response));
    } catch (const std::exception& e) {
        logLine(std::string("http client: a completion handler threw: ") + e.what());
    }
    std::lock_guard lock(mutex_);
    --pending_;
}

}  // namespace vantrel::http
