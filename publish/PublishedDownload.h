#pragma once
// The download of a published project: the storage place that the service's lookup names, and
// the copy of its stored objects into a local folder with the publish rewriting undone. Plain
// work on files and the storage client: it runs on a worker thread and reports nothing itself.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/Json.h"

namespace vantrel {
namespace s3 {
class S3;
}
namespace publishing {

// Where a published project is stored, with the lookup's temporary credentials (memory only).
struct PublishedStorage {
    std::string url, bucket, prefix, access, secret, token;
};

// The storage place of an accepted lookup (status 200, an object); nothing for a refused one, or
// one without a bucket or a safe prefix: listing there would copy what is not the project's.
std::optional<PublishedStorage> readDownloadReply(const std::optional<ordered_json>& reply, std::optional<int> status);

enum class Downloaded { Done, Failed, Stopped };

// Copies the stored objects of the project (one listing, "collections.zip" and folder keys
// left out) into `folder`, each confined to it, and when every one arrived undoes the publish
// rewriting there. `stopped` is asked before each object; a failed object is skipped and the
// copy goes on.
Downloaded downloadPublished(s3::S3& storage, const PublishedStorage& place, const std::string& folder,
                             const std::function<bool()>& stopped);

}  // namespace publishing
}  // namespace vantrel
