#pragma once
// The usage-analytics client: events with properties, and a user id with traits. The default
// build has no write key and sends nothing; no property may carry a secret or a file's content.
#include <string>

#include "core/Json.h"

namespace vantrel {

class Analytics {
public:
    virtual ~Analytics() = default;
    virtual void track(const std::string& event, const ordered_json& properties) = 0;
    virtual void identify(const std::string& userId, const ordered_json& traits) = 0;
};

// The client of this build: without a write key (the default) it drops every call.
Analytics& defaultAnalytics();

}  // namespace vantrel
