/*
 * Holds the reply body as one shared immutable string, wrapping a moved-in text or adopting a
 * shared one; reads return it whole.
 */
#include "preview/HTTPDynamicResponse.h"

namespace vantrel {

HTTPDynamicResponse::HTTPDynamicResponse(std::string content)
    : theContent_(std::make_shared<const std::string>(std::move(content))) {}

HTTPDynamicResponse::HTTPDynamicResponse(std::shared_ptr<const std::string> content)
    : theContent_(std::move(content)) {}

std::string HTTPDynamicResponse::readDataOfLength(size_t) { return *theContent_; }

}  // namespace vantrel
