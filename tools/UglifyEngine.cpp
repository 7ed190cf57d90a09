#include "tools/UglifyEngine.h"

#include "platform/Unbuilt.h"

namespace vantrel {

CompileResult UglifyEngine::uglifyLiveReload(const std::string& path) {
    Unbuilt::note("the UglifyJS minifier");
    CompileResult r;
    r.filePath = path;
    r.type = "Uglify";
    r.exception = "not built yet: the UglifyJS minifier";
    return r;
}

}  // namespace vantrel
