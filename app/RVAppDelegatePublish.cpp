// The delegate's targets of the storage transfers' relays. Publishing and the own-bucket deploy
// come later; until then each says so.
#include "app/RVAppDelegate.h"

#include "platform/Unbuilt.h"

namespace vantrel {

void RVAppDelegate::updateProgress(float) { Unbuilt::note("publishing"); }
void RVAppDelegate::uploadError(const std::string&) { Unbuilt::note("publishing"); }
void RVAppDelegate::uploadUserError(const std::string&) { Unbuilt::note("the Amazon S3 deploy"); }
void RVAppDelegate::completedUserUpload() { Unbuilt::note("the Amazon S3 deploy"); }

}  // namespace vantrel
