#pragma once
// Test double of the analytics client: records events and identities in order.
#include <string>
#include <vector>

#include "platform/Analytics.h"

namespace vantrel::testing {

class RecordingAnalytics final : public Analytics {
public:
    struct Entry {
        std::string name;  // the event, or "identify:<user id>"
        ordered_json properties;
    };

    void track(const std::string& event, const ordered_json& properties) override {
        entries.push_back({event, properties});
    }
    void identify(const std::string& userId, const ordered_json& traits) override {
        entries.push_back({"identify:" + userId, traits});
    }

    std::vector<Entry> entries;
};

}  // namespace vantrel::testing
