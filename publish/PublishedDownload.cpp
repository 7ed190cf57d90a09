/*
 * Turns the service's download lookup into a storage place, then copies that place's objects into
 * a local folder. readDownloadReply accepts only a status-200 object that has a bucket and a
 * prefix isSafePrefix passes. downloadPublished lists the prefix's folder once and maps each key
 * to a path confined to the folder. It fetches each object, and only when no key failed and no
 * stop was asked does it undo the publish rewriting.
 */
#include "publish/PublishedDownload.h"

#include <vector>

#include "core/Text.h"
#include "platform/ZipArchive.h"
#include "platform/s3/S3.h"
#include "publish/Publishing.h"

namespace vantrel::publishing {
namespace fs = std::filesystem;

std::optional<PublishedStorage> readDownloadReply(const std::optional<ordered_json>& reply, std::optional<int> status) {
    if (!reply || !reply->is_object() || status != 200) return std::nullopt;
    // A key for which stringAt yields nothing reads as empty, so only the bucket and prefix checks
    // below can refuse the reply.
    const auto text = [&](const char* key) { return json::stringAt(*reply, key).value_or(""); };
    PublishedStorage place{text("AmazonUrl"),   text("AmazonBucket"),    text("AmazonPrefix"),
                           text("AccessKeyId"), text("SecretAccessKey"), text("Token")};
    if (place.bucket.empty() || !isSafePrefix(place.prefix)) return std::nullopt;
    return place;
}

Downloaded downloadPublished(s3::S3& storage, const PublishedStorage& place, const std::string& folder,
                             const std::function<bool()>& stopped) {
    bool failed = false;
    auto listed = storage.listObjects(place.bucket, s3::folderPrefix(place.prefix));
    // A failed listing still runs the loop, over no keys, and then reports Failed without touching
    // the folder.
    if (!listed) failed = true;
    const fs::path root = std::string(text::withoutTrailingSlashes(folder));
    for (const auto& key : listed ? *listed.value : std::vector<std::string>{}) {
        if (stopped()) return Downloaded::Stopped;
        if (!key.empty() && key.back() == '/') continue;
        auto local = localPathOfKey(key, place.prefix, root);
        if (!local) {  // a key that would leave the folder writes nothing
            failed = true;
            continue;
        }
        if (local->filename() == "collections.zip") continue;
        if (local->parent_path() != root && !makeConfinedFolder(root, local->parent_path().lexically_relative(root))) {
            failed = true;
            continue;
        }
        // A truthy result from getObject counts as a failure, and the loop goes on to the next
        // key.
        if (storage.getObject(place.bucket, key, *local)) failed = true;
    }
    if (stopped()) return Downloaded::Stopped;
    if (failed) return Downloaded::Failed;
    undoPublishRewriting(root, place.url + "/" + place.bucket + "/" + place.prefix, place.prefix);
    return Downloaded::Done;
}

}  // namespace vantrel::publishing
