// The client's transfers: one request run through libcurl and its outcome, the queue of
// `getAsync` and the workers of `send`.
#include "platform/http/Client.h"

#include <curl/curl.h>

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <future>
#include <optional>
#include <memory>
#include <thread>

#include "core/Log.h"
#include "platform/http/ClientBodies.h"
#include "platform/http/ClientSetup.h"

namespace vantrel::http {
namespace {

void initialiseCurlOnce() {
    static std::once_flag once;
    // curl_global_init must not race other libcurl setup, so call_once runs it once for all
    // threads before the first handle is made.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What the progress calls watch: the caller's cancel and the limit as a whole (ClientSetup.h).
struct Watch {
    const std::atomic<bool>* cancel = nullptr;
    // Measured from the Watch's construction, just before the transfer starts.
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    std::chrono::milliseconds base = requestLimit::base();
    std::optional<std::chrono::milliseconds> limitMet;  // set when the limit ended the transfer
};

// Called while the transfer runs, about once a second when nothing moves; a non-zero return
// ends it.
int onProgress(void* user, curl_off_t, curl_off_t received, curl_off_t toSend, curl_off_t sent) {
    auto* watch = static_cast<Watch*>(user);
    if (watch->cancel && watch->cancel->load()) return 1;
    // Upload counts as the larger of the expected and the sent size, and download as what has been
    // received so far; negative counts are clamped to 0. The limit then grows with these bytes.
    const auto bytes = static_cast<std::uintmax_t>(std::max<curl_off_t>(toSend, sent)) +
                       static_cast<std::uintmax_t>(std::max<curl_off_t>(received, 0));
    const auto limit = requestLimit::after(watch->base, bytes);
    if (std::chrono::steady_clock::now() - watch->started <= limit) return 0;
    // Cancel and limit both end the transfer as CURLE_ABORTED_BY_CALLBACK; this value is what lets
    // perform tell them apart.
    watch->limitMet = limit;
    return 1;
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
    RequestSetup setup;
    CURL* h = curl.get();
    // setUpRequest has already written the reason into response.error.
    if (!setUpRequest(h, request, setup, response.error)) return response;
    char errorText[CURL_ERROR_SIZE] = {};
    BodySink sink;
    sink.handle = h;
    sink.body = &response.body;
    // The sink points into response and request, which outlive curl_easy_perform.
    sink.saveTo = request.saveTo ? &*request.saveTo : nullptr;
    sink.limit = request.maxBodyBytes;
    sink.memoryLimit = kMostBytesInMemory;
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &response.headers);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    // Without this, libcurl never calls onProgress, so neither the cancel flag nor the limit would
    // be checked.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
    Watch watch;
    watch.cancel = cancel;
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &watch);
    CURLcode code = curl_easy_perform(h);
    // Read even after a failure; it can stay 0 when no answer arrived.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    const bool saved = request.saveTo && code == CURLE_OK && response.status == 200 && !sink.failed;
    // Any other outcome of a save closes the opened file and removes the partial file, ignoring
    // errors from the removal.
    if (request.saveTo && !saved) {
        if (sink.fd >= 0) {
            ::close(sink.fd);
            sink.fd = -1;
            std::error_code ec;
            std::filesystem::remove(*request.saveTo, ec);
        }
    } else if (saved && sink.fd < 0 && !sink.openFile()) {
        response.error = "could not write " + request.saveTo->string();  // an empty body
        response.status = 0;
        return response;
    }
    if (code != CURLE_OK) {
        // Limit before cancel, as explained at onProgress; the sink's own reasons come before
        // libcurl's error text.
        response.error = code == CURLE_ABORTED_BY_CALLBACK && watch.limitMet ? requestLimit::exceededText(*watch.limitMet)
                         : code == CURLE_ABORTED_BY_CALLBACK ? "cancelled"
                         : sink.tooLarge ? "the answer is larger than " + std::to_string(sink.limitMet) + " bytes"
                         : sink.failed && request.saveTo   ? "could not write " + request.saveTo->string()
                         : errorText[0]                     ? errorText
                                                            : curl_easy_strerror(code);
        // A failed response carries no body and status 0, whatever arrived.
        response.body.clear();
        response.status = 0;
        return response;
    }
    response.ok = true;
    return response;
}

// Runs on the caller's thread and checks only the request's own cancel flag, not the client's
// cancel_.
ClientResponse Client::get(const ClientRequest& request) { return perform(request, request.cancel.get()); }

struct Client::Sender {
    std::thread thread;
    std::atomic<bool> finished{false};
};

Client::Client() = default;

Client::~Client() {
    std::vector<std::unique_ptr<Sender>> senders;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        senders.swap(senders_);
    }
    // Set only after stopping_, so a worker that ends now already sees stopping_ and skips its
    // handler.
    cancel_ = true;
    // Each worker sees the cancel at its transfer's next progress call and ends without its handler.
    for (auto& sender : senders)
        if (sender->thread.joinable()) sender->thread.join();
    // The requests still queued run now, each at once with "cancelled", on the client's thread;
    // the last task posted is the end of them.
    std::promise<void> drained;
    // Waits only when the post is accepted.
    if (requests_.post([&drained] { drained.set_value(); })) drained.get_future().wait();
    requests_.shutdown();
}

void Client::getAsync(ClientRequest request, std::function<void(ClientResponse)> done) {
    {
        std::lock_guard lock(mutex_);
        if (!stopping_) {
            // Counted before posting, so isBusy is true at once; runOne decrements it after the
            // handler.
            ++pending_;
            requests_.post([this, request = std::move(request), done = std::move(done)] { runOne(request, done); });
            return;
        }
    }
    // A stopping client answers at once on the caller's thread.
    ClientResponse cancelled;
    cancelled.error = "cancelled";
    if (done) done(std::move(cancelled));
}

// Expects mutex_ to be held. The join is short, since finished is the thread's last step.
void Client::reapFinishedLocked() {
    for (auto it = senders_.begin(); it != senders_.end();) {
        if ((*it)->finished.load()) {
            (*it)->thread.join();
            it = senders_.erase(it);
        } else {
            ++it;
        }
    }
}

void Client::send(ClientRequest request, const std::string& label, std::function<void(ClientResponse)> done) {
    // Each call of the Prepare hands back a copy of the fixed request.
    send([request = std::move(request)](std::string&) -> std::optional<ClientRequest> { return request; }, label,
         std::move(done));
}

void Client::send(Prepare prepare, const std::string& label, std::function<void(ClientResponse)> done) {
    std::lock_guard lock(mutex_);
    // A send after stopping is dropped without calling done.
    if (stopping_) return;
    reapFinishedLocked();
    auto sender = std::make_unique<Sender>();
    // The raw pointer stays valid, because the Sender leaves senders_ only after finished is set
    // and its thread joined.
    Sender* self = sender.get();
    // Linux thread names hold at most 15 characters plus the terminator.
    std::string name = label.substr(0, 15);
    self->thread = std::thread([this, self, name = std::move(name), prepare = std::move(prepare),
                                done = std::move(done)] {
        ::pthread_setname_np(::pthread_self(), name.c_str());
        ClientResponse response;
        std::string whyNot;
        std::optional<ClientRequest> request;
        try {
            // A Prepare may return nothing with its reason in whyNot; a thrown exception's text is
            // used the same way.
            request = prepare ? prepare(whyNot) : std::nullopt;
        } catch (const std::exception& e) {
            whyNot = e.what();
        }
        if (request) {
            response = perform(*request, &cancel_);
        } else {
            response.error = whyNot.empty() ? "the request could not be made" : whyNot;
        }
        bool stopping;
        {
            std::lock_guard inner(mutex_);
            stopping = stopping_;
        }
        // While the client is stopping, the handler is skipped and the response dropped.
        if (!stopping && done) {
            try {
                done(std::move(response));
            } catch (const std::exception& e) {
                logLine(std::string("http client: a completion handler threw: ") + e.what());
            }
        }
        self->finished = true;
    });
    senders_.push_back(std::move(sender));
}

std::size_t Client::sendersRunning() const {
    std::lock_guard lock(mutex_);
    std::size_t running = 0;
    for (const auto& sender : senders_)
        if (!sender->finished.load()) ++running;
    return running;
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
    // Requests still queued when stopping begins get "cancelled" without any transfer.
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
    // Decremented only after the handler, so isBusy stays true while it runs.
    --pending_;
}

}  // namespace vantrel::http
