#pragma once
// A glob expander for one build pass: it asks the expander it wraps once for each folder and
// pattern, and answers every later question for the same pair with that reply (a failure
// included), so that sources sharing an import pattern start the engine once per pass. One
// pass thread only.
#include <map>
#include <string>
#include <utility>

#include "core/DraventopParser.h"

namespace vantrel {

class RememberingGlobs final : public GlobExpander {
public:
    explicit RememberingGlobs(GlobExpander& engine) : engine_(engine) {}

    std::string run(const std::string& folder, const std::string& pattern) override {
        auto key = std::make_pair(folder, pattern);
        if (auto known = replies_.find(key); known != replies_.end()) return known->second;
        std::string reply = engine_.run(folder, pattern);
        replies_.emplace(std::move(key), reply);
        return reply;
    }

private:
    GlobExpander& engine_;
    std::map<std::pair<std::string, std::string>, std::string> replies_;  // (folder, pattern) -> reply
};

}  // namespace vantrel
