/*
 * Looks up named PNG images under the resources folder and keeps each acceptable name's result,
 * loaded or null, in a process-wide cache. A second set records which names have already been
 * logged.
 */
#include "ui/support/AppImages.h"

#include <map>
#include <set>
#include <string>

#include "core/Log.h"
#include "platform/AppFolders.h"

namespace vantrel {

namespace {
std::map<std::string, QImage, std::less<>>& cache() {
    static std::map<std::string, QImage, std::less<>> images;
    return images;
}
std::set<std::string, std::less<>>& reported() {
    static std::set<std::string, std::less<>> names;
    return names;
}
}  // namespace

bool AppImages::acceptableName(std::string_view name) {
    if (name.empty() || name.find("..") != std::string_view::npos) return false;
    for (char c : name) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '@' ||
                        c == '.' || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

QImage AppImages::named(std::string_view name) {
    // A cached null image is returned as well, so a missing file is looked for only once.
    if (auto it = cache().find(name); it != cache().end()) return it->second;
    QImage image;
    if (acceptableName(name)) {
        if (auto folder = AppFolders::resources()) {
            const auto file = *folder / "images" / (std::string(name) + ".png");
            image.load(QString::fromStdString(file.string()), "PNG");
        }
        // insert's second member is true only the first time, so each name is logged once.
        if (image.isNull() && reported().insert(std::string(name)).second)
            logLine("no image named \"" + std::string(name) + "\"");
        cache().emplace(std::string(name), image);
    } else if (reported().insert(std::string(name)).second) {
        logLine("refused the image name \"" + std::string(name) + "\"");
    }
    return image;
}

void AppImages::clearCache() {
    // Clearing the set as well lets failing names be logged again.
    cache().clear();
    reported().clear();
}

}  // namespace vantrel
