#include "platform/http/Client.h"

#include <curl/curl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include <exception>
#include <future>
#include <memory>
#include <thread>

#include "core/Log.h"

namespace vantrel::http {
namespace {

void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Where a response's body goes: memory, or the file asked for once the status is known to be 200.
struct BodySink {
    CURL* handle = nullptr;
    std::string* body = nullptr;
    const std::filesystem::path* saveTo = nullptr;
    int fd = -1;
    bool decided = false;
    bool failed = false;
    std::size_t limit = 0;     // zero: none
    std::size_t received = 0;
    bool tooLarge = false;

    ~BodySink() {
        if (fd >= 0) ::close(fd);
    }
    bool openFile() {
        fd = ::open(saveTo->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        return fd >= 0;
    }
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<BodySink*>(user);
    const size_t n = size * count;
    sink->received += n;
    if (sink->limit && sink->received > sink->limit) {
        sink->tooLarge = true;
        return 0;
    }
    if (!sink->decided) {
        sink->decided = true;
        long status = 0;
        curl_easy_getinfo(sink->handle, CURLINFO_RESPONSE_CODE, &status);
        if (sink->saveTo && status == 200 && !sink->openFile()) {
            sink->failed = true;
            return 0;
        }
    }
    if (sink->fd < 0) {
        sink->body->append(data, n);
        return n;
    }
    for (size_t written = 0; written < n;) {
        ssize_t w = ::write(sink->fd, data + written, n - written);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            sink->failed = true;
            return 0;
        }
        written += static_cast<size_t>(w);
    }
    return n;
}

// A PUT's bytes: from memory or from an open file.
struct BodySource {
    const std::string* bytes = nullptr;
    size_t offset = 0;
    int fd = -1;
    ~BodySource() {
        if (fd >= 0) ::close(fd);
    }
};

size_t onRead(char* buffer, size_t size, size_t count, void* user) {
    auto* source = static_cast<BodySource*>(user);
    const size_t room = size * count;
    if (source->fd >= 0) {
        for (;;) {
            ssize_t r = ::read(source->fd, buffer, room);
            if (r < 0 && errno == EINTR) continue;
            return r < 0 ? CURL_READFUNC_ABORT : static_cast<size_t>(r);
        }
    }
    const size_t n = std::min(room, source->bytes->size() - source->offset);
    std::memcpy(buffer, source->bytes->data() + source->offset, n);
    source->offset += n;
    return n;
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
    // A field named with nothing after the colon removes what libcurl would add of its own. Not on
    // a signed request: libcurl 7.88 signs such a field as an empty header it then does not send.
    if (!request.awsSigV4 && !request.headers.has("Accept")) list = curl_slist_append(list, "Accept:");
    if (!request.awsSigV4 && !request.headers.has("Expect")) list = curl_slist_append(list, "Expect:");
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(list, &curl_slist_free_all);
    char errorText[CURL_ERROR_SIZE] = {};
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    BodySource source;
    source.bytes = &request.body;
    if (request.method == "POST") {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    } else if (request.method == "PUT") {
        curl_off_t size = static_cast<curl_off_t>(request.body.size());
        if (request.bodyFile) {
            source.fd = ::open(request.bodyFile->c_str(), O_RDONLY | O_CLOEXEC);
            struct stat info {};
            if (source.fd < 0 || ::fstat(source.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
                response.error = "could not read " + request.bodyFile->string();
                return response;
            }
            size = static_cast<curl_off_t>(info.st_size);
        }
        // A known size: the body goes with a Content-Length, never chunked.
        curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, size);
        curl_easy_setopt(h, CURLOPT_READFUNCTION, onRead);
        curl_easy_setopt(h, CURLOPT_READDATA, &source);
    } else if (request.method == "DELETE") {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "DELETE");
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
    if (request.awsSigV4) {
        curl_easy_setopt(h, CURLOPT_AWS_SIGV4, request.awsSigV4->provider.c_str());
        curl_easy_setopt(h, CURLOPT_USERNAME, request.awsSigV4->accessKey.c_str());
        curl_easy_setopt(h, CURLOPT_PASSWORD, request.awsSigV4->secretKey.c_str());
    }
    if (request.pathAsIs) curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
    if (request.stallTimeout.count() > 0) {
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME,
                         static_cast<long>(std::max<long long>(1, request.stallTimeout.count() / 1000)));
    }
    const std::string agent = userAgent();
    curl_easy_setopt(h, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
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
    BodySink sink;
    sink.handle = h;
    sink.body = &response.body;
    sink.saveTo = request.saveTo ? &*request.saveTo : nullptr;
    sink.limit = request.maxBodyBytes;
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &response.headers);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, cancel);
    CURLcode code = curl_easy_perform(h);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    const bool saved = request.saveTo && code == CURLE_OK && response.status == 200 && !sink.failed;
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
        response.error = code == CURLE_ABORTED_BY_CALLBACK ? "cancelled"
                         : sink.tooLarge ? "the answer is larger than " + std::to_string(sink.limit) + " bytes"
                         : sink.failed && request.saveTo   ? "could not write " + request.saveTo->string()
                         : errorText[0]                     ? errorText
                                                            : curl_easy_strerror(code);
        response.body.clear();
        response.status = 0;
        return response;
    }
    response.ok = true;
    return response;
}

ClientResponse Client::get(const ClientRequest& request) { return perform(request, request.cancel.get()); }

std::optional<std::string> Client::hostOf(const std::string& url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
    char* scheme = nullptr;
    char* host = nullptr;
    std::optional<std::string> result;
    if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK) {
        std::string s(scheme);
        if (s == "http" || s == "https") {
            std::string h(host);
            if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
            result = h;
        }
    }
    curl_free(scheme);
    curl_free(host);
    return result;
}

bool Client::isPrivateTransport(const std::string& url) {
    auto host = hostOf(url);
    if (!host) return false;
    std::string scheme = url.substr(0, url.find(':'));
    for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme == "https") return true;
    std::string h = *host;
    for (auto& c : h) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (h == "localhost" || h == "::1") return true;
    in_addr v4{};
    return ::inet_pton(AF_INET, h.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

std::optional<std::string> Client::resolve(const std::string& base, const std::string& location) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
        curl_url_set(parsed.get(), CURLUPART_URL, location.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    char* url = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_URL, &url, 0) != CURLUE_OK) return std::nullopt;
    std::string result(url);
    curl_free(url);
    if (!hostOf(result)) return std::nullopt;
    return result;
}

AwsSigV4::~AwsSigV4() {
    if (!accessKey.empty()) OPENSSL_cleanse(accessKey.data(), accessKey.size());
    if (!secretKey.empty()) OPENSSL_cleanse(secretKey.data(), secretKey.size());
}

std::string Client::userAgent() { return std::string("Vantrel/") + VANTREL_VERSION; }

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
    cancel_ = true;
    // Each worker sees the cancel at its transfer's next progress call and ends without its handler.
    for (auto& sender : senders)
        if (sender->thread.joinable()) sender->thread.join();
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
    send([request = std::move(request)](std::string&) -> std::optional<ClientRequest> { return request; }, label,
         std::move(done));
}

void Client::send(Prepare prepare, const std::string& label, std::function<void(ClientResponse)> done) {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    reapFinishedLocked();
    auto sender = std::make_unique<Sender>();
    Sender* self = sender.get();
    std::string name = label.substr(0, 15);
    self->thread = std::thread([this, self, name = std::move(name), prepare = std::move(prepare),
                                done = std::move(done)] {
        ::pthread_setname_np(::pthread_self(), name.c_str());
        ClientResponse response;
        std::string whyNot;
        std::optional<ClientRequest> request;
        try {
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
