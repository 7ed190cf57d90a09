#include "preview/HTTPDynamicResponse.h"

namespace vantrel {

HTTPDynamicResponse::HTTPDynamicResponse(std::string content, http::Connection* connection)
    : connection_(connection), theContent_(std::move(content)) {}

std::string HTTPDynamicResponse::readDataOfLength(size_t) { return theContent_; }

void HTTPDynamicResponse::abort() {
    if (connection_) connection_->responseDidAbort(*this);
    aborted_ = true;
}

}  // namespace vantrel
