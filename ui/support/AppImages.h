#pragma once
// The application's named images: "<name>" is resources/images/<name>.png of the resources
// folder (AppFolders::resources). Loaded once and kept. Names are confined to that folder: a
// name outside [A-Za-z0-9@._-]+, or holding "..", is refused. A refused or unknown name gives
// the null image and is logged once. Main thread only.
#include <string_view>

#include <QImage>

namespace vantrel {

struct AppImages {
    static QImage named(std::string_view name);
    // True for a name that may be looked up at all.
    static bool acceptableName(std::string_view name);
    // Forgets what was loaded (tests that point the resources elsewhere).
    static void clearCache();
};

}  // namespace vantrel
