#pragma once
// A storage double for the transfer tests: records every call, keeps put objects in memory,
// answers listings from them, and lets a test fail or hold a put.
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/Utilities.h"
#include "platform/s3/S3.h"

namespace vantrel::testing {

class RecordingS3 final : public s3::S3 {
public:
    struct Put {
        std::string bucket, key, bytes, contentType, contentEncoding, expires, acl;
    };
    std::mutex mutex;
    std::vector<Put> puts;
    std::vector<std::string> deletes;
    std::map<std::string, std::string> objects;  // "bucket/key"
    std::vector<std::string> listing;             // keys listed, when set
    // Called before each put with its number (1, 2, ...); an answer fails it.
    std::function<std::optional<std::string>(size_t)> beforePut;

    std::optional<std::string> putObject(const std::string& bucket, const std::string& key, const s3::S3Body& body,
                                         const std::string& contentType, const std::string& contentEncoding,
                                         const std::string& expires, const std::string& cannedAcl) override {
        size_t number;
        {
            std::lock_guard lock(mutex);
            puts.push_back({bucket, key, body.bytes, contentType, contentEncoding, expires, cannedAcl});
            number = puts.size();
        }
        if (beforePut)
            if (auto error = beforePut(number)) return error;
        std::lock_guard lock(mutex);
        objects[bucket + "/" + key] = body.bytes;
        return std::nullopt;
    }
    s3::S3Result<std::string> getObject(const std::string& bucket, const std::string& key) override {
        std::lock_guard lock(mutex);
        s3::S3Result<std::string> r;
        if (auto it = objects.find(bucket + "/" + key); it != objects.end()) r.value = it->second;
        else r.error = "NoSuchKey: The specified key does not exist.";
        return r;
    }
    std::optional<std::string> getObject(const std::string& bucket, const std::string& key,
                                         const std::filesystem::path& file) override {
        auto r = getObject(bucket, key);
        if (!r) return r.error;
        std::ofstream(file, std::ios::binary) << *r.value;
        return std::nullopt;
    }
    s3::S3Result<std::vector<std::string>> listObjects(const std::string&, const std::string&) override {
        std::lock_guard lock(mutex);
        s3::S3Result<std::vector<std::string>> r;
        r.value = listing;
        return r;
    }
    std::optional<std::string> deleteObject(const std::string& bucket, const std::string& key) override {
        std::lock_guard lock(mutex);
        deletes.push_back(bucket + "/" + key);
        return std::nullopt;
    }
};

// A client that forwards to one RecordingS3: the workers own their clients, the test keeps the
// double. A file body is read, so the double records the bytes that would be sent.
class ForwardingS3 final : public s3::S3 {
public:
    explicit ForwardingS3(RecordingS3& s) : s_(s) {}
    std::optional<std::string> putObject(const std::string& b, const std::string& k, const s3::S3Body& body,
                                         const std::string& t, const std::string& e, const std::string& x,
                                         const std::string& a) override {
        s3::S3Body bytes = body;
        if (body.file) bytes.bytes = Utilities::stringWithContentsOfFile(*body.file);
        return s_.putObject(b, k, bytes, t, e, x, a);
    }
    s3::S3Result<std::string> getObject(const std::string& b, const std::string& k) override { return s_.getObject(b, k); }
    std::optional<std::string> getObject(const std::string& b, const std::string& k,
                                         const std::filesystem::path& f) override {
        return s_.getObject(b, k, f);
    }
    s3::S3Result<std::vector<std::string>> listObjects(const std::string& b, const std::string& p) override {
        return s_.listObjects(b, p);
    }
    std::optional<std::string> deleteObject(const std::string& b, const std::string& k) override {
        return s_.deleteObject(b, k);
    }

private:
    RecordingS3& s_;
};

}  // namespace vantrel::testing
