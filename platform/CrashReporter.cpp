/*
 * Turns a non-empty key into a note through Unbuilt::note naming the feature; an empty key does
 * nothing.
 */
#include "platform/CrashReporter.h"

#include "platform/Unbuilt.h"

namespace vantrel {

void CrashReporter::start(const std::string& apiKey) {
    if (!apiKey.empty()) Unbuilt::note("crash reporting");
}

void SoftwareUpdate::checkInBackground(const std::string& feedKey) {
    if (!feedKey.empty()) Unbuilt::note("software update checks");
}

}  // namespace vantrel
