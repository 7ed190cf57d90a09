/*
 * Wraps the S3 object operations (put, get into memory or a file, list, delete, copy) over the
 * shared HTTP client, with OpenSSL for payload hashes and libxml2 for the XML answers. Every
 * operation takes the same path: objectUrl builds the address, signedRequest adds SigV4 signing,
 * the payload hash and timeouts, sendUnder runs it under the client's shared stop flag, and
 * failureOf turns the response into an error or nothing. Listing pages through continuation
 * tokens, stopping at kMostListingPages pages. Credentials are overwritten when they are
 * destroyed.
 */
#include "platform/s3/S3.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "core/QueryPairs.h"
#include "platform/http/Client.h"

namespace vantrel::s3 {
namespace {

// Both limits go into every request that signedRequest builds.
constexpr auto kConnectTimeout = std::chrono::seconds(10);
constexpr auto kStallTimeout = std::chrono::seconds(60);
// One listing page of 1,000 keys of at most 1,024 bytes each fits many times over.
constexpr std::size_t kLargestListingPage = 16u << 20;
// The answer of a put, a copy or a delete: an error document or a copy's result, a few hundred bytes.
constexpr std::size_t kLargestAnswer = 1u << 20;
// SHA-256 of nothing.
constexpr const char* kEmptyHash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

const std::array<S3Region, 7>& regionTable() {
    static const std::array<S3Region, 7> table = {{
        {0, "US_EAST_1", "us-east-1", "https://s3.amazonaws.com"},
        {1, "US_WEST_1", "us-west-1", "https://s3.us-west-1.amazonaws.com"},
        {2, "EU_WEST_1", "eu-west-1", "https://s3.eu-west-1.amazonaws.com"},
        {3, "AP_SOUTHEAST_1", "ap-southeast-1", "https://s3.ap-southeast-1.amazonaws.com"},
        {4, "AP_NORTHEAST_1", "ap-northeast-1", "https://s3.ap-northeast-1.amazonaws.com"},
        {5, "US_WEST_2", "us-west-2", "https://s3.us-west-2.amazonaws.com"},
        {6, "SA_EAST_1", "sa-east-1", "https://s3.sa-east-1.amazonaws.com"},
    }};
    return table;
}

// Two lower-case digits per byte, high nibble first, so byte 0xAB becomes "ab" and the output is
// twice the input's length.
std::string hex(const unsigned char* bytes, size_t size) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// One digest per object: hexDigest finalises the context, so nothing may be added after it and it
// is called once.
class Sha256 {
public:
    Sha256() : context_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(context_, EVP_sha256(), nullptr); }
    ~Sha256() { EVP_MD_CTX_free(context_); }
    void add(const char* data, size_t size) { EVP_DigestUpdate(context_, data, size); }
    std::string hexDigest() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        EVP_DigestFinal_ex(context_, digest, &size);
        return hex(digest, size);
    }

private:
    EVP_MD_CTX* context_;
};

// Bytes in memory are hashed directly; a file is streamed in 64 KiB pieces. The loop also hashes
// the short last read, which fails yet has a non-zero gcount: a 100,000-byte file is hashed as
// 65,536 then 34,464 bytes. An unopenable file or a read error gives nothing.
std::optional<std::string> hashOf(const S3Body& body) {
    Sha256 sha;
    if (!body.file) {
        sha.add(body.bytes.data(), body.bytes.size());
        return sha.hexDigest();
    }
    std::ifstream in(*body.file, std::ios::binary);
    if (!in) return std::nullopt;
    char buffer[65536];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) sha.add(buffer, static_cast<size_t>(in.gcount()));
    if (in.bad()) return std::nullopt;
    return sha.hexDigest();
}

// One DNS label of lower-case letters, digits and hyphens, 3 to 63 long, a letter or digit at
// each end: the bucket can be a host name's first label.
bool isVirtualHostable(const std::string& bucket) {
    // Upper case and dots fail, so "My.Bucket" falls back to a path-style URL.
    if (bucket.size() < 3 || bucket.size() > 63) return false;
    for (char c : bucket)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    return bucket.front() != '-' && bucket.back() != '-';
}

// call_once makes xmlInitParser run a single time even when the first parses start on several
// threads together.
void initialiseXmlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

// The node's text with that of all its descendants, copied before the libxml2 buffer is freed; no
// content gives "".
std::string textOf(xmlNode* node) {
    xmlChar* content = xmlNodeGetContent(node);
    std::string text = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return text;
}

// Only element nodes match, so whitespace and text nodes between elements are passed over.
bool named(xmlNode* node, const char* name) {
    return node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

// Owns the parsed tree; parsing never fetches over the network and prints no errors. A body that
// does not parse leaves doc null, root() returns null, and callers treat it as not the document
// they expected.
struct XmlDocument {
    xmlDoc* doc = nullptr;
    explicit XmlDocument(const std::string& body) {
        initialiseXmlOnce();
        doc = xmlReadMemory(body.data(), static_cast<int>(body.size()), "s3.xml", nullptr,
                            XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    }
    ~XmlDocument() {
        if (doc) xmlFreeDoc(doc);
    }
    xmlNode* root() const { return doc ? xmlDocGetRootElement(doc) : nullptr; }
};

}  // namespace

// Overwrites the key and token bytes before the strings release their memory.
S3Credentials::~S3Credentials() {
    if (!accessKey.empty()) OPENSSL_cleanse(accessKey.data(), accessKey.size());
    if (!secretKey.empty()) OPENSSL_cleanse(secretKey.data(), secretKey.size());
    if (sessionToken && !sessionToken->empty()) OPENSSL_cleanse(sessionToken->data(), sessionToken->size());
}

// An exact, case-sensitive match on name; any other name gives row 0.
S3Region regionNamed(const std::string& name) {
    for (const auto& row : regionTable())
        if (row.name == name) return row;
    return regionTable()[0];
}

S3Client::S3Client(S3Credentials credentials, const std::string& regionName, std::optional<std::string> endpoint)
    : credentials_(std::move(credentials)), region_(regionNamed(regionName)),
      endpoint_(endpoint ? *endpoint : endpointSetting()) {
    while (!endpoint_.empty() && endpoint_.back() == '/') endpoint_.pop_back();
}

// The environment variable, when set at all, overrides the build's default, even when it is empty,
// which then means the regional AWS endpoints.
std::string S3Client::endpointSetting() {
    const char* value = std::getenv("VANTREL_S3_ENDPOINT");
    return value ? std::string(value) : std::string(VANTREL_S3_ENDPOINT);
}

// "/" stays unescaped so a key's slashes remain path separators; query values escape it like any
// other byte.
std::string S3Client::encodePath(const std::string& key) { return percentEncode(key, "-_.~/"); }

std::string S3Client::encodeQuery(const std::string& text) { return percentEncode(text, "-_.~"); }

std::string S3Client::objectUrl(const std::string& bucket, const std::string& key, const std::string& query) const {
    std::string url;
    const std::string path = key.empty() ? "" : "/" + encodePath(key);
    if (!endpoint_.empty()) {
        url = endpoint_ + "/" + encodePath(bucket) + path;
    } else if (isVirtualHostable(bucket)) {
        const std::string base = region_.endpoint;  // "https://s3...."
        url = "https://" + bucket + "." + base.substr(8) + (path.empty() ? "/" : path);
    } else {
        url = region_.endpoint + "/" + encodePath(bucket) + path;
    }
    if (!query.empty()) url += "?" + query;
    return url;
}

// Gives "Code: Message" only for a root Error element with a non-empty Code, e.g. "NoSuchKey:
// ..."; any other document, a copy's result included, gives nothing.
std::optional<std::string> S3Client::errorOf(const std::string& body) {
    XmlDocument xml(body);
    xmlNode* root = xml.root();
    if (!root || !named(root, "Error")) return std::nullopt;
    std::string code, message;
    for (xmlNode* child = root->children; child; child = child->next) {
        if (named(child, "Code")) code = textOf(child);
        else if (named(child, "Message")) message = textOf(child);
    }
    if (code.empty()) return std::nullopt;
    return code + ": " + message;
}

// Collects the Key of every Contents element in document order; the page counts as truncated only
// when IsTruncated is exactly "true".
std::optional<S3Client::ListPage> S3Client::parseListPage(const std::string& body) {
    XmlDocument xml(body);
    xmlNode* root = xml.root();
    if (!root || !named(root, "ListBucketResult")) return std::nullopt;
    ListPage page;
    bool urlEncoded = false;
    for (xmlNode* child = root->children; child; child = child->next) {
        if (named(child, "EncodingType")) urlEncoded = textOf(child) == "url";
        else if (named(child, "IsTruncated")) page.truncated = textOf(child) == "true";
        else if (named(child, "NextContinuationToken")) page.nextToken = textOf(child);
        else if (named(child, "Contents"))
            for (xmlNode* field = child->children; field; field = field->next)
                if (named(field, "Key")) page.keys.push_back(textOf(field));
    }
    // Keys are decoded only when the answer says they were url-encoded; one key that fails to
    // decode makes the whole page unreadable.
    if (urlEncoded) {
        for (auto& key : page.keys) {
            // Form decoding would turn "+" into a space; S3 encodes a space as "%20" or "+".
            std::string spaced = key;
            for (auto& c : spaced)
                if (c == '+') c = ' ';
            auto decoded = percentDecode(spaced);
            if (!decoded) return std::nullopt;
            key = *decoded;
        }
    }
    // A truncated page without a token could not be continued, and an empty token would make the
    // next request start the listing again.
    if (page.truncated && page.nextToken.empty()) return std::nullopt;
    return page;
}

namespace {

// The payload hash is sent as x-amz-content-sha256, and the session token only when there is a
// non-empty one.
http::ClientRequest signedRequest(const S3Credentials& credentials, const S3Region& region, std::string url,
                                  const std::string& method, const std::string& payloadHash) {
    http::ClientRequest request(std::move(url));
    request.method = method;
    request.pathAsIs = true;
    request.connectTimeout = kConnectTimeout;
    // No limit of its own on the whole: the client's, which grows with the bytes moved, holds.
    request.totalTimeout = std::chrono::milliseconds(0);
    request.stallTimeout = kStallTimeout;
    request.awsSigV4 = http::AwsSigV4("aws:amz:" + region.region + ":s3", credentials.accessKey, credentials.secretKey);
    request.headers.set("x-amz-content-sha256", payloadHash);
    if (credentials.sessionToken && !credentials.sessionToken->empty())
        request.headers.set("x-amz-security-token", *credentials.sessionToken);
    return request;
}

// Runs `request` under the client's stop: once it is set, the request is not begun, or ends
// within about a second, with the error "stopped".
http::ClientResponse sendUnder(http::ClientRequest request, const std::shared_ptr<const std::atomic<bool>>& stop) {
    // The stop flag is read before and after sending, so a response that arrives after a stop is
    // still replaced by "stopped" and callers never act on a cut-off transfer.
    const auto stopped = [&] { return stop && stop->load(); };
    http::ClientResponse response;
    if (!stopped()) {
        request.cancel = stop;
        response = http::Client::get(request);
    }
    if (stopped()) {
        response = http::ClientResponse{};
        response.error = "stopped";
    }
    return response;
}

// Nothing for a 2xx answer, else the error.
std::optional<std::string> failureOf(const http::ClientResponse& response) {
    // Transport failure first, then any 2xx as success, then S3's own error document, else the
    // bare status: a 403 with an AccessDenied document gives "AccessDenied: ...", a 502 with an
    // HTML body gives "HTTP status 502".
    if (!response.ok) return response.error.empty() ? std::string("the storage request failed") : response.error;
    if (response.status >= 200 && response.status < 300) return std::nullopt;
    if (auto error = S3Client::errorOf(response.body)) return error;
    return "HTTP status " + std::to_string(response.status);
}

}  // namespace

std::optional<std::string> S3Client::putObject(const std::string& bucket, const std::string& key, const S3Body& body,
                                               const std::string& contentType, const std::string& contentEncoding,
                                               const std::string& expires, const std::string& cannedAcl) {
    // Only a file body can fail to hash, so nothing is sent when the file cannot be read; a file
    // is read once here and again by the upload.
    auto hash = hashOf(body);
    if (!hash) return "could not read " + body.file->string();
    auto request = signedRequest(credentials_, region_, objectUrl(bucket, key), "PUT", *hash);
    if (!contentType.empty()) request.headers.set("Content-Type", contentType);
    if (!contentEncoding.empty()) request.headers.set("Content-Encoding", contentEncoding);
    if (!expires.empty()) request.headers.set("Expires", expires);
    if (!cannedAcl.empty()) request.headers.set("x-amz-acl", cannedAcl);
    if (body.file) request.bodyFile = body.file;
    else request.body = body.bytes;
    // Limits the answer read back, not the upload.
    request.maxBodyBytes = kLargestAnswer;
    return failureOf(sendUnder(std::move(request), stop_));
}

S3Result<std::string> S3Client::getObject(const std::string& bucket, const std::string& key) {
    auto request = signedRequest(credentials_, region_, objectUrl(bucket, key), "GET", kEmptyHash);
    // Caps the object held in memory; the overload that saves to a file has no such cap.
    request.maxBodyBytes = kLargestObjectInMemory;
    auto response = sendUnder(std::move(request), stop_);
    S3Result<std::string> result;
    if (auto error = failureOf(response)) result.error = *error;
    else result.value = std::move(response.body);
    return result;
}

std::optional<std::string> S3Client::getObject(const std::string& bucket, const std::string& key,
                                               const std::filesystem::path& file) {
    auto request = signedRequest(credentials_, region_, objectUrl(bucket, key), "GET", kEmptyHash);
    request.saveTo = file;
    auto response = sendUnder(std::move(request), stop_);
    if (auto error = failureOf(response)) return error;
    // Any 2xx other than 200 counts as failure here and the saved file is removed, a removal error
    // being ignored.
    if (response.status != 200) {
        std::error_code ec;
        std::filesystem::remove(file, ec);
        return "HTTP status " + std::to_string(response.status);
    }
    return std::nullopt;
}

// "photos//" becomes "photos/"; "" and "/" become "", which matches every key.
std::string folderPrefix(std::string_view prefix) {
    while (!prefix.empty() && prefix.back() == '/') prefix.remove_suffix(1);
    return prefix.empty() ? std::string() : std::string(prefix) + "/";
}

// "photos/a.png" in "photos" gives "a.png"; "photos/" itself and "photosX/a" give nothing, since
// the folder always ends in a slash.
std::optional<std::string> keyInFolder(std::string_view key, std::string_view prefix) {
    const std::string folder = folderPrefix(prefix);
    if (!key.starts_with(folder) || key.size() == folder.size()) return std::nullopt;
    return std::string(key.substr(folder.size()));
}

S3Result<std::vector<std::string>> S3Client::listObjects(const std::string& bucket, const std::string& prefix) {
    S3Result<std::vector<std::string>> result;
    std::vector<std::string> keys;
    std::string token;
    const auto stopped = [this] { return stop_ && stop_->load(); };
    // Checked before each request, so at most kMostListingPages pages are fetched.
    for (int pages = 0;; ++pages) {
        if (pages == kMostListingPages) {
            result.error = "the storage listing goes on past " + std::to_string(kMostListingPages) + " pages";
            return result;
        }
        if (stopped()) {
            result.error = "stopped";
            return result;
        }
        // The query in the signer's canonical order: names sorted, names and values encoded alike.
        std::string query;
        // "continuation-token" sorts before "list-type", so it comes first.
        if (!token.empty()) query += "continuation-token=" + encodeQuery(token) + "&";
        query += "list-type=2&prefix=" + encodeQuery(prefix);
        auto request = signedRequest(credentials_, region_, objectUrl(bucket, "", query), "GET", kEmptyHash);
        request.maxBodyBytes = kLargestListingPage;
        auto response = sendUnder(std::move(request), stop_);
        // Checked again after the send, so a stop during the request leaves no partial listing.
        if (stopped()) {
            result.error = "stopped";
            return result;
        }
        if (auto error = failureOf(response)) {
            result.error = *error;
            return result;
        }
        auto page = parseListPage(response.body);
        if (!page) {
            result.error = "the storage listing could not be read";
            return result;
        }
        // Keys from every page are appended in order; an error on any page returns no keys at all.
        for (auto& key : page->keys) keys.push_back(std::move(key));
        if (!page->truncated) break;
        token = page->nextToken;
    }
    result.value = std::move(keys);
    return result;
}

std::optional<std::string> S3Client::deleteObject(const std::string& bucket, const std::string& key) {
    auto request = signedRequest(credentials_, region_, objectUrl(bucket, key), "DELETE", kEmptyHash);
    request.maxBodyBytes = kLargestAnswer;
    return failureOf(sendUnder(std::move(request), stop_));
}

std::optional<std::string> S3Client::copyObject(const std::string& bucket, const std::string& sourceKey,
                                                const std::string& destinationKey) {
    // A copy is a PUT to the destination with an empty body; the source is named by the bucket and
    // key path-encoded behind a leading slash.
    auto request = signedRequest(credentials_, region_, objectUrl(bucket, destinationKey), "PUT", kEmptyHash);
    request.headers.set("x-amz-copy-source", "/" + encodePath(bucket + "/" + sourceKey));
    request.body = "";
    request.maxBodyBytes = kLargestAnswer;
    const auto response = sendUnder(std::move(request), stop_);
    if (auto error = failureOf(response)) return error;
    // A copy can answer 200 with an Error document in its body; errorOf reports it, and a copy's
    // result gives nothing.
    return errorOf(response.body);
}

}  // namespace vantrel::s3
