#pragma once
// Copies one object to another key inside the same bucket, made by the storage service itself
// (nothing is downloaded). Nothing in the program calls it yet.
#include <optional>
#include <string>

namespace vantrel {

namespace s3 {
class S3Client;
}

class AmazonCopy {
public:
    // Copies `file` (a key of `bucket`) to the key `destination` of the same bucket with `client`:
    // nothing on success, else the storage's error.
    static std::optional<std::string> copy_file(const std::string& file, const std::string& bucket,
                                                const std::string& destination, s3::S3Client& client);
};

}  // namespace vantrel
