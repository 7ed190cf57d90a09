#include "pipeline/Intake.h"

#include <algorithm>
#include <unordered_set>

#include "platform/fsevents/WatchTree.h"

namespace vantrel {
namespace {

void removeAll(std::string& text, const std::string& part) {
    if (part.empty()) return;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at)) text.erase(at, part.size());
}

// The deepest folder that holds both (or is one of them), on path-component boundaries.
std::string commonFolder(const std::string& a, const std::string& b) {
    std::string common = a;
    while (!fsevents::atOrBelow(b, common)) {
        std::string parent = fsevents::parentOf(common);
        if (parent.empty()) return "/";
        common = std::move(parent);
    }
    return common;
}

}  // namespace

std::vector<WorkItem> takeTogether(std::vector<WorkItem> asked, const std::string& projectRoot) {
    const std::string root = fsevents::withoutTrailingSlash(projectRoot);
    auto plain = [&](const WorkItem& item) {
        return item.flag == PassFlag::none && !item.isStartup && !root.empty() &&
               fsevents::atOrBelow(item.directory, root);
    };
    std::vector<WorkItem> passes;
    std::unordered_set<std::string> named;  // the folders of the merged pass being built
    bool merging = false;                   // passes.back() is a plain pass that takes the next plain one
    for (auto& item : asked) {
        if (!plain(item)) {
            passes.push_back(std::move(item));
            merging = false;
            continue;
        }
        if (!merging) {
            named = {item.directory};
            passes.push_back(std::move(item));
            merging = true;
            continue;
        }
        WorkItem& merged = passes.back();
        merged.date = std::max(merged.date, item.date);
        if (!named.insert(item.directory).second) continue;
        if (merged.changed.empty()) merged.changed.push_back(merged.directory);
        merged.changed.push_back(item.directory);
        merged.directory = commonFolder(merged.directory, item.directory);
    }
    return passes;
}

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
