#pragma once
// Publishing the open project to the online service: reading the service's publish reply, the
// count of changed files, and the preparation that compares the project with the stored objects,
// prunes, stages, packs the collections and rewrites the staged texts for the upload. Plain work
// on files and the storage client: it runs on a worker thread, and reports nothing itself.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/Config.h"
#include "core/FileStamp.h"
#include "core/Json.h"

namespace vantrel {
namespace s3 {
class S3;
}

namespace publishing {

using Date = std::chrono::system_clock::time_point;

// The files larger than this are never staged.
constexpr std::uintmax_t kLargestStagedFile = 10485760;

// What a publish reply names, checked. The credentials live in memory only.
struct PublishTarget {
    std::string amazonUrl, bucket, prefix, id;
    std::string accessKey, secretKey, token;
    std::string lastPushed;        // "LastPushDateTime" as the reply gave it ("" when absent)
    std::optional<Date> lastPush;  // the same as a date
    // "<amazonUrl>/<bucket>/<prefix>/": the storage address of the project.
    std::string assetBase() const;
    ~PublishTarget();
};

// A published id: 1 to 64 of A-Z a-z 0-9 "_" "-".
bool isSafeProjectId(std::string_view id);
// A storage prefix: "/"-joined parts of A-Z a-z 0-9 "_" "." "-", none "." or "..", one trailing
// "/" allowed.
bool isSafePrefix(std::string_view prefix);

// The reply to a publish request, with `publishedId` the project's own id (used when not
// empty). A reply lacking the address, the prefix, the bucket or a credential counts as empty:
// the error is "Publish issue"; an unsafe id or prefix gives "Publish issue: invalid project id"
// or "Publish issue: invalid storage prefix".
std::variant<PublishTarget, std::string> readPublishReply(const ordered_json& reply,
                                                          const std::optional<std::string>& publishedId);

// The project files (hidden ones skipped) modified after `since` less 120 s, every file without
// a date; files under "converted-html", an ignored folder or "collections" do not count.
int countNewFilesSince(const std::filesystem::path& project, std::optional<Date> since,
                       const std::vector<std::string>& ignoreDirs);

// The local path of a stored key: the key's path inside the storage folder `prefix` (the prefix
// and one "/", whether or not the prefix ends with one; "" takes the key whole), below `root`.
// Nothing for a key outside that folder ("u1/shopping/a" is not in "u1/shop"), or when the rest
// would leave `root` (absolute, "..", NUL) or is empty. Without a prefix a leading "/" is the
// project's root, as the collection store names its entries.
std::optional<std::filesystem::path> localPathOfKey(const std::string& key, const std::string& prefix,
                                                    const std::filesystem::path& root);

// Renders one Haml view of the project with its page model: `viewFile` relative to the
// template folder ("blog/post.haml"), `url` the page's ("/blog/post"). Nothing on an error.
class ViewRenderer {
public:
    virtual ~ViewRenderer() = default;
    virtual std::optional<std::string> render(const std::string& viewFile, const std::string& url) = 0;
};

// Makes the view renderer of one preparation, for the project's settings.
class ViewRendererMaker {
public:
    virtual ~ViewRendererMaker() = default;
    virtual std::unique_ptr<ViewRenderer> makeViews(const ConfigValues& config) = 0;
};

// A project file as a push saw it (FileStamp: any difference since is a change).
using PushedFile = FileStamp;
// The files of one push, by their path below the project ("css/site.css").
using PushRecord = std::map<std::string, PushedFile>;
// The record as a JSON text, and back (nothing for a text that is not such a record).
std::string pushRecordText(const PushRecord& record);
std::optional<PushRecord> pushRecordFromText(std::string_view text);
std::optional<PushRecord> pushRecordFrom(const ordered_json& value);

struct PreparationInput {
    ConfigValues config;            // `root` is the project folder ending with "/"
    PublishTarget target;
    // The files as the last push made from here saw them. A stored file it names is changed when
    // it differs in any way from that; one it does not name (or no record) when its date is later
    // than the last push less 120 s.
    std::optional<PushRecord> lastPushed;
    std::filesystem::path staging;  // the publish staging folder (deleted first)
    std::string placeholderBase;    // the placeholder-image base URL
};

enum class Prepared {
    NothingToDo,  // nothing changed, nothing staged
    Staged,       // the staging folder holds the upload
    Stopped,      // asked to stop between steps
};

class PublishPreparation {
public:
    // `stopped` is asked between steps.
    PublishPreparation(s3::S3& storage, ViewRenderer& views, std::function<bool()> stopped = {});
    Prepared run(const PreparationInput& input);

    // What the last run did, for its callers' logs and the tests.
    std::vector<std::string> deletedKeys;
    std::vector<std::string> stagedFiles;  // relative to the staging folder
    // Every project file the walk met, as it met it: the record to keep once the push is done.
    PushRecord seen;

    // How long the last run's stages took, in seconds: the old staging folder's removal, the
    // listing, the walk without the renders, the collection entries' check, the pruning with its
    // deletions, the copies, the archive (with the project walk that every lookup of the archive
    // and the rewriting uses), the rewriting of `texts` staged text files.
    struct StageTimes {
        double clearing = 0, listing = 0, walk = 0, renders = 0, collections = 0, pruning = 0, copies = 0,
               archive = 0, rewriting = 0;
        int views = 0, texts = 0;
        double total() const {
            return clearing + listing + walk + renders + collections + pruning + copies + archive + rewriting;
        }
    };
    StageTimes times;

private:
    bool stopped() const { return stopped_ && stopped_(); }
    s3::S3& storage_;
    ViewRenderer& views_;
    std::function<bool()> stopped_;
};

// Undoes the publish rewriting in the downloaded pages under `folder` (haml, json, liquid, html,
// htm): the published address becomes "/", the asset filter's prefix argument goes. `folder` is
// the downloaded project: each page is rewritten under its write rule (core/ProjectWrite.h), and a
// page the rule refuses is left as it is, with a log line.
void undoPublishRewriting(const std::filesystem::path& folder, const std::string& publishedAddress,
                          const std::string& prefix);

}  // namespace publishing
}  // namespace vantrel
