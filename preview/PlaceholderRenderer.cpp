/*
 * Holds one process-wide renderer under a mutex. install replaces it, and installed hands out a
 * shared_ptr copy, so a renderer replaced mid-draw stays alive until its callers drop it.
 */
#include "preview/PlaceholderRenderer.h"

#include <mutex>

namespace vantrel {

namespace {
std::mutex& registrationLock() {
    static std::mutex lock;
    return lock;
}
std::shared_ptr<PlaceholderRenderer>& registered() {
    static std::shared_ptr<PlaceholderRenderer> renderer;
    return renderer;
}
}  // namespace

void PlaceholderRenderer::install(std::shared_ptr<PlaceholderRenderer> renderer) {
    std::lock_guard<std::mutex> hold(registrationLock());
    registered() = std::move(renderer);
}

std::shared_ptr<PlaceholderRenderer> PlaceholderRenderer::installed() {
    std::lock_guard<std::mutex> hold(registrationLock());
    return registered();
}

}  // namespace vantrel
