/*
 * Turns one `ClientRequest` into the options of a libcurl handle, works out the limit every
 * request is held to as a whole, and parses URLs with libcurl's URL API. `setUpRequest` fills a
 * `RequestSetup` whose header list, body source and agent text the handle points into, so the
 * setup must outlive the transfer. The keys of a signed request are wiped when their holder is
 * destroyed.
 */
#include "platform/http/ClientSetup.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>

#include <algorithm>

#include "core/Ascii.h"
#include "core/IntegerValue.h"

namespace vantrel::http {

// ---- The limit as a whole ----------------------------------------------------------------------

std::chrono::milliseconds requestLimit::base() {
    const auto ceiling = std::chrono::duration_cast<std::chrono::milliseconds>(kBase);
    const auto value = loweredLimit("VANTREL_REQUEST_TIME_LIMIT_MS", static_cast<unsigned long long>(ceiling.count()));
    // Without a value from the environment, the ceiling of 120 s is the base.
    return value ? std::chrono::milliseconds(static_cast<long long>(*value)) : ceiling;
}

std::chrono::milliseconds requestLimit::after(std::chrono::milliseconds base, std::uintmax_t bytes) {
    // Each 16 KiB begun adds a second: 40000 bytes are 2 whole blocks plus 7232 bytes, so 3 s, and
    // a base of 120000 ms becomes 123000 ms.
    const std::uintmax_t seconds = bytes / kBytesPerSecond + (bytes % kBytesPerSecond ? 1 : 0);
    return base + std::chrono::seconds(static_cast<long long>(seconds));
}

std::string requestLimit::exceededText(std::chrono::milliseconds limit) {
    const long long ms = limit.count();
    std::string text = std::to_string(ms / 1000);
    if (long long part = ms % 1000) {
        // Adding 1000 keeps leading zeros: a part of 50 ms gives "050", trimmed to "05"; 2500 ms
        // gives "2" and "5", so "2.5 s".
        std::string digits = std::to_string(1000 + part).substr(1);  // three digits
        while (digits.back() == '0') digits.pop_back();
        text += "." + digits;
    }
    return "the answer did not end within " + text + " s";
}

// ---- The request's options ---------------------------------------------------------------------

bool setUpRequest(CURL* h, const ClientRequest& request, RequestSetup& setup, std::string& error) {
    curl_slist* list = nullptr;
    for (const auto& [name, value] : request.headers.fields()) {
        // A field with an unsafe name or value is dropped without an error; the others keep the
        // request's order.
        if (!isSafeHeaderName(name) || !isSafeHeaderValue(value)) continue;
        list = curl_slist_append(list, (name + ": " + value).c_str());
    }
    // A field named with nothing after the colon removes what libcurl would add of its own. Not on
    // a signed request: libcurl 7.88 signs such a field as an empty header it then does not send.
    if (!request.awsSigV4 && !request.headers.has("Accept")) list = curl_slist_append(list, "Accept:");
    if (!request.awsSigV4 && !request.headers.has("Expect")) list = curl_slist_append(list, "Expect:");
    // From here the list is owned by `setup`, which frees it after the transfer;
    // CURLOPT_HTTPHEADER below points into it.
    setup.headers.reset(list);
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    BodySource& source = setup.source;
    // Set for every method, but read only by `onRead` when the method is PUT.
    source.bytes = &request.body;
    if (request.method == "POST") {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        // CURLOPT_POSTFIELDS does not copy the bytes, so `request.body` must stay unchanged until
        // the transfer ends; the explicit size lets a body hold zero bytes.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    } else if (request.method == "PUT") {
        curl_off_t size = static_cast<curl_off_t>(request.body.size());
        if (request.bodyFile) {
            source.fd = ::open(request.bodyFile->c_str(), O_RDONLY | O_CLOEXEC);
            struct stat info {};
            // On failure `source.fd` may already be open; the `BodySource` destructor closes it.
            if (source.fd < 0 || ::fstat(source.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
                error = "could not read " + request.bodyFile->string();
                return false;
            }
            // The file's size at this moment is the announced Content-Length.
            size = static_cast<curl_off_t>(info.st_size);
        }
        // A known size: the body goes with a Content-Length, never chunked.
        curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, size);
        curl_easy_setopt(h, CURLOPT_READFUNCTION, onRead);
        curl_easy_setopt(h, CURLOPT_READDATA, &source);
    } else if (request.method == "DELETE") {
        // CURLOPT_HTTPGET makes the request carry no body, and CURLOPT_CUSTOMREQUEST then only
        // changes the verb sent.
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "DELETE");
    } else {
        // Any method other than POST, PUT and DELETE goes out as a GET.
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
    if (request.awsSigV4) {
        // libcurl signs the request from these three options, with the access key as user name and
        // the secret key as password.
        curl_easy_setopt(h, CURLOPT_AWS_SIGV4, request.awsSigV4->provider.c_str());
        curl_easy_setopt(h, CURLOPT_USERNAME, request.awsSigV4->accessKey.c_str());
        curl_easy_setopt(h, CURLOPT_PASSWORD, request.awsSigV4->secretKey.c_str());
    }
    if (request.pathAsIs) curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
    if (request.stallTimeout.count() > 0) {
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        // A stall is less than 1 byte a second over whole seconds: the milliseconds are rounded
        // down with a floor of 1, so 2500 ms gives 2 s and 300 ms gives 1 s.
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME,
                         static_cast<long>(std::max<long long>(1, request.stallTimeout.count() / 1000)));
    }
    setup.agent = Client::userAgent();
    curl_easy_setopt(h, CURLOPT_USERAGENT, setup.agent.c_str());
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
#if LIBCURL_VERSION_NUM >= 0x075500
    // Newer libcurl takes the allowed protocols as text; older releases take the bit mask.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
#else
    curl_easy_setopt(h, CURLOPT_PROTOCOLS, CURLPROTO_HTTP | CURLPROTO_HTTPS);
#endif
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for its time-outs, which it needs when transfers run on
    // several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectTimeout.count()));
    // A `totalTimeout` of zero sets libcurl's own limit to none, leaving only the limit as a
    // whole.
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.totalTimeout.count()));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, setup.headers.get());
    return true;
}

// ---- URLs, the agent and the keys --------------------------------------------------------------

std::optional<std::string> Client::hostOf(const std::string& url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
    // Any URL libcurl's parser rejects gives nothing.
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
    // Both strings are freed even when only one was obtained; `curl_free` of a null pointer does
    // nothing.
    curl_free(scheme);
    curl_free(host);
    return result;
}

bool Client::isPrivateTransport(const std::string& url) {
    auto host = hostOf(url);
    if (!host) return false;
    // `hostOf` has already confirmed that the scheme is "http" or "https"; this reads it again as
    // text, lowercased.
    std::string scheme = url.substr(0, url.find(':'));
    for (auto& c : scheme) c = ascii::toLower(c);
    if (scheme == "https") return true;
    std::string h = *host;
    for (auto& c : h) c = ascii::toLower(c);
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
    // A resolved URL whose scheme is not "http" or "https" gives nothing.
    if (!hostOf(result)) return std::nullopt;
    return result;
}

std::string Client::userAgent() { return std::string("Vantrel/") + VANTREL_VERSION; }

AwsSigV4::~AwsSigV4() {
    // `OPENSSL_cleanse` overwrites the key bytes in a way the compiler does not remove as a dead
    // store before the memory is freed.
    if (!accessKey.empty()) OPENSSL_cleanse(accessKey.data(), accessKey.size());
    if (!secretKey.empty()) OPENSSL_cleanse(secretKey.data(), secretKey.size());
}

}  // namespace vantrel::http
