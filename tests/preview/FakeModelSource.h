#pragma once
// A model source that answers from a table and records what it was asked.
#include <map>
#include <string>
#include <vector>

#include "service/ModelSourceService.h"

namespace vantrel::testing {

class FakeModelSource : public ModelSourceService {
public:
    std::map<std::string, std::string> answers;  // "service|path" → body
    std::vector<std::string> asked;

    std::string sourceService(const ordered_json& request) override {
        std::string key = request.value("service", "") + "|" + request.value("path", "");
        asked.push_back(key);
        auto it = answers.find(key);
        return it == answers.end() ? std::string() : it->second;
    }
};

}  // namespace vantrel::testing
