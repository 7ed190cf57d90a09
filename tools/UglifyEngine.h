#pragma once
// Minifies the live-refresh client script. Stand-in until the tool engines exist: every call
// fails, so start-up uses the script unminified.
#include <string>

#include "core/CompileResult.h"

namespace vantrel {

class UglifyEngine {
public:
    CompileResult uglifyLiveReload(const std::string& path);
};

}  // namespace vantrel
