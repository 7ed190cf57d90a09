/*
 * Forwards a copy within one bucket to the client's `copyObject` and returns its optional error
 * text unchanged.
 */
#include "publish/AmazonCopy.h"

#include "platform/s3/S3.h"

namespace vantrel {

std::optional<std::string> AmazonCopy::copy_file(const std::string& file, const std::string& bucket,
                                                 const std::string& destination, s3::S3Client& client) {
    return client.copyObject(bucket, file, destination);
}

}  // namespace vantrel
