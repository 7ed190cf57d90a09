#include "pipeline/Intake.h"

#include "platform/fsevents/WatchTree.h"

namespace vantrel {
namespace {

void removeAll(std::string& text, const std::string& part) {
    if (part.empty()) return;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at)) text.erase(at, part.size());
}

}  // namespace

Intake intakeOf(const fsevents::Event& event, const std::string& projectRoot) {
    Intake intake;
    const std::string& p = event.path;
    // Only the part below the project folder counts for hidden folders: the project folder
    // itself tests as "", so a hidden folder above the project hides nothing.
    std::string root = projectRoot;
    if (root.empty() || root.back() != '/') root += '/';
    std::string below = p == fsevents::withoutTrailingSlash(root) ? std::string() : p;
    removeAll(below, root);
    if (below.find("/.") != std::string::npos) return intake;
    if (p.find("/.git") != std::string::npos) return intake;
    if (p.find("/.githubsettings") != std::string::npos) return intake;

    if (event.flags & fsevents::kMustScanSubDirs) {
        intake.action = Intake::Action::reset;
        return intake;
    }
    intake.action = Intake::Action::pass;
    intake.item.directory = p;
    intake.item.flag = event.flags == fsevents::kRootChanged ? PassFlag::rename : PassFlag::none;
    intake.item.date = event.time;
    return intake;
}

}  // namespace vantrel
