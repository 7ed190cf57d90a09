#include "preview/HTTPDynamicResponse.h"

namespace vantrel {

HTTPDynamicResponse::HTTPDynamicResponse(std::string content) : theContent_(std::move(content)) {}

std::string HTTPDynamicResponse::readDataOfLength(size_t) { return theContent_; }

}  // namespace vantrel
