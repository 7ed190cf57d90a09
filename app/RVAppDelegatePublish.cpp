// Publishing, view online and the download of a published project: the delegate's operations
// forward to the publish flow (publish/PublishFlow.h), which owns the publish's state.
#include "app/RVAppDelegate.h"

namespace vantrel {

void RVAppDelegate::setPublishing(PublishFlow& flow, DeployJobs& deploys) {
    publish_ = &flow;
    deploys_ = &deploys;
}

// Reports false before setPublishing has run instead of reading a null flow; the other forwarding
// methods here dereference publish_ without checking it.
bool RVAppDelegate::uploadHappening() const { return publish_ && publish_->busy(); }
void RVAppDelegate::uploadClick() { publish_->uploadClick(); }
void RVAppDelegate::uploadWarning() { publish_->uploadWarning(); }
void RVAppDelegate::uploadWarningAdditional() { publish_->uploadWarningAdditional(); }
// The sheet's return code goes through untouched; what each button means is decided by the flow.
void RVAppDelegate::uploadWarningDidEnd(int returnCode) { publish_->uploadWarningDidEnd(returnCode); }
void RVAppDelegate::doUpload() { publish_->doUpload(); }
// An empty optional date is forwarded as it is; how it is counted is the flow's rule.
int RVAppDelegate::countNewFilesSince(std::optional<std::chrono::system_clock::time_point> date) {
    return publish_->countNewFilesSince(date);
}
// The context is taken by value and moved into the flow, so the flow keeps its own copy.
void RVAppDelegate::manyFilesWarning(PublishFlow::Context context) { publish_->manyFilesWarning(std::move(context)); }
void RVAppDelegate::manyFilesWarningDidEnd(int returnCode) { publish_->manyFilesWarningDidEnd(returnCode); }
void RVAppDelegate::disableUpload() { publish_->disableUpload(); }
void RVAppDelegate::enableUpload() { publish_->enableUpload(); }
void RVAppDelegate::worldClick() { publish_->worldClick(); }
void RVAppDelegate::connectionWarning() { publish_->connectionWarning(); }
void RVAppDelegate::proceedWithUpload(std::optional<ordered_json> reply, std::optional<std::string> error,
                                      std::optional<int> httpResponse) {
    // Reply, error and HTTP status are each optional and reach the flow together in one call.
    publish_->proceedWithUpload(std::move(reply), std::move(error), httpResponse);
}
// Returns a reference into the flow's state, so it is only valid while the flow and its id are
// unchanged.
const std::string& RVAppDelegate::tempPublishedId() const { return publish_->tempPublishedId(); }
void RVAppDelegate::updateButton() { publish_->updateButton(); }
void RVAppDelegate::tryDownload(const std::string& projectId, const std::string& folder) {
    publish_->tryDownload(projectId, folder);
}
void RVAppDelegate::setStorageMaker(PublishFlow::StorageMaker maker) { publish_->setStorageMaker(std::move(maker)); }
void RVAppDelegate::updateProgress(float fraction) { publish_->updateProgress(fraction); }
void RVAppDelegate::uploadError(const std::string& error) { publish_->uploadError(error); }

}  // namespace vantrel
