#pragma once
// Storage in Amazon S3 or a server that speaks its REST interface: the interface the transfers use,
// the region table, and the client over platform/http/Client, signed with AWS Signature V4 by
// libcurl's signer.
//
// Endpoints: a region name of the table other than "US_EAST_1" gives "https://s3.<region>.amazonaws.com"
// and signs for that region; "US_EAST_1", "", or a name outside the table gives
// "https://s3.amazonaws.com" and us-east-1. A bucket whose name is one DNS label (no dots) is
// addressed virtual-host style ("https://<bucket>.s3..."), any other path style. The endpoint
// setting VANTREL_S3_ENDPOINT (a build setting, overridden by the environment variable of that
// name; empty by default) replaces the endpoint for tests, always path style; the signing region
// stays the table's.
//
// Every request: 10 s to connect, fails after 60 s without a byte moved and past the HTTP client's
// limit as a whole (120 s and a second for every 16 KiB moved: an answer that drips ends there,
// "the answer did not end within N s"), no retries; a client given a stop (`stopWhen`) ends every
// request once it is set, so that a quit never waits on storage. Errors are
// S3's "<Code>: <Message>" or the transport's text; never what S3 echoes of the request it signed.
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vantrel::s3 {

// Keys of one storage account; wiped when freed and never printed.
struct S3Credentials {
    std::string accessKey;
    std::string secretKey;
    std::optional<std::string> sessionToken;

    S3Credentials() = default;
    S3Credentials(std::string access, std::string secret, std::optional<std::string> token = std::nullopt)
        : accessKey(std::move(access)), secretKey(std::move(secret)), sessionToken(std::move(token)) {}
    S3Credentials(const S3Credentials&) = default;
    S3Credentials& operator=(const S3Credentials&) = default;
    ~S3Credentials();
};

// A storage prefix names a folder: the keys under it are those that begin with the prefix and
// one "/". The listing prefix of that folder: trailing "/"s dropped, one "/" added ("" stays "").
std::string folderPrefix(std::string_view prefix);
// The rest of `key` after the folder `prefix` (see above); nothing when the key lies outside that
// folder or is the folder itself. An empty prefix gives the key whole.
std::optional<std::string> keyInFolder(std::string_view key, std::string_view prefix);

// One row of the region table.
struct S3Region {
    int number = 0;                  // 0: the default endpoint
    std::string name = "US_EAST_1";  // the settings' name
    std::string region = "us-east-1";
    std::string endpoint = "https://s3.amazonaws.com";
};
// The row of a settings name; the default for "" and any name outside the table.
S3Region regionNamed(const std::string& name);

// A put's bytes: in memory, or a file read as it is sent.
struct S3Body {
    std::string bytes;
    std::optional<std::filesystem::path> file;
};

// A value, or the error text.
template <typename T>
struct S3Result {
    std::optional<T> value;
    std::string error;
    explicit operator bool() const { return value.has_value(); }
};

// The largest object `S3::getObject` reads into memory; larger ones go to a file.
inline constexpr std::size_t kLargestObjectInMemory = std::size_t{16} << 20;

class S3 {
public:
    virtual ~S3() = default;
    // Nothing on success, else the error. `contentEncoding` and `expires` may be empty (not sent).
    virtual std::optional<std::string> putObject(const std::string& bucket, const std::string& key, const S3Body& body,
                                                 const std::string& contentType, const std::string& contentEncoding,
                                                 const std::string& expires, const std::string& cannedAcl) = 0;
    // The object in memory; one larger than `kLargestObjectInMemory` is an error.
    virtual S3Result<std::string> getObject(const std::string& bucket, const std::string& key) = 0;
    // The body into `file` (made 0600, replaced); nothing on success, else the error (no file).
    virtual std::optional<std::string> getObject(const std::string& bucket, const std::string& key,
                                                 const std::filesystem::path& file) = 0;
    // Every key under `prefix`, following the listing's continuation token.
    virtual S3Result<std::vector<std::string>> listObjects(const std::string& bucket, const std::string& prefix) = 0;
    virtual std::optional<std::string> deleteObject(const std::string& bucket, const std::string& key) = 0;
    // Once `stop` is true, every request of this client ends with the error "stopped": one not
    // yet begun at once, one under way within about a second (whether its peer answers, drips or
    // is silent), and a listing before its next page as well. A put, copy or delete so ended may
    // or may not have taken effect on the store. A client whose requests end at once of
    // themselves (a test double) may ignore it.
    virtual void stopWhen(std::shared_ptr<const std::atomic<bool>> stop) { (void)stop; }
};

// The most pages one listing follows (1,000 keys a page on Amazon S3): a store that hands out
// continuation tokens for ever ends with an error there.
inline constexpr int kMostListingPages = 1000;

class S3Client final : public S3 {
public:
    // `endpoint`: nothing reads the setting now; a given one (even "") is used as it is.
    S3Client(S3Credentials credentials, const std::string& regionName,
             std::optional<std::string> endpoint = std::nullopt);

    std::optional<std::string> putObject(const std::string& bucket, const std::string& key, const S3Body& body,
                                         const std::string& contentType, const std::string& contentEncoding,
                                         const std::string& expires, const std::string& cannedAcl) override;
    S3Result<std::string> getObject(const std::string& bucket, const std::string& key) override;
    std::optional<std::string> getObject(const std::string& bucket, const std::string& key,
                                         const std::filesystem::path& file) override;
    // At most `kMostListingPages` pages, each answer at most 16 MiB.
    S3Result<std::vector<std::string>> listObjects(const std::string& bucket, const std::string& prefix) override;
    std::optional<std::string> deleteObject(const std::string& bucket, const std::string& key) override;
    void stopWhen(std::shared_ptr<const std::atomic<bool>> stop) override { stop_ = std::move(stop); }
    // Copies one object to another key of the same bucket on the server's side (a PUT naming its
    // source in "x-amz-copy-source"); nothing on success, else the error. S3 can answer a copy
    // that failed late with 200 and an error document: that is an error too.
    std::optional<std::string> copyObject(const std::string& bucket, const std::string& sourceKey,
                                          const std::string& destinationKey);

    // The endpoint setting: the environment's VANTREL_S3_ENDPOINT when set, else the build's.
    static std::string endpointSetting();
    // The URL of an object (`key` empty: the bucket) and the query, as sent and signed.
    std::string objectUrl(const std::string& bucket, const std::string& key, const std::string& query = "") const;
    const S3Region& region() const { return region_; }

    // The key as a signed path: every byte but A-Z a-z 0-9 - _ . ~ / as "%XX" (upper-case hex).
    static std::string encodePath(const std::string& key);
    // A query name or value: the same, "/" encoded too.
    static std::string encodeQuery(const std::string& text);
    // "<Code>: <Message>" of an S3 error body; nothing when it is not one.
    static std::optional<std::string> errorOf(const std::string& body);
    // The keys of one ListObjectsV2 page, and the token of the next (empty: the last page).
    struct ListPage {
        std::vector<std::string> keys;
        bool truncated = false;
        std::string nextToken;
    };
    static std::optional<ListPage> parseListPage(const std::string& body);

private:
    S3Credentials credentials_;
    S3Region region_;
    std::string endpoint_;  // "": the region's
    std::shared_ptr<const std::atomic<bool>> stop_;
};

}  // namespace vantrel::s3
