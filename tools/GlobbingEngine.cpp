#include "tools/GlobbingEngine.h"

#include "platform/Unbuilt.h"

namespace vantrel {

std::string GlobbingEngine::run(const std::string& /*folder*/, const std::string& /*with*/) {
    Unbuilt::note("the globbing engine");
    return kGlobbingError;
}

}  // namespace vantrel
