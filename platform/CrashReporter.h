#pragma once
// Crash reporting and software update: silent in every build whose setting gives no key.
#include <string>

namespace vantrel {

struct CrashReporter {
    static void start(const std::string& apiKey);
};

struct SoftwareUpdate {
    static void checkInBackground(const std::string& feedKey);
};

}  // namespace vantrel
