/*
 * Answers placeholder picture requests. The raw path is cut into pieces, the size piece is parsed
 * into a bounded width, height and label, and the colours are taken as written. The request is
 * then handed to whichever renderer is installed. Every failure along the way leaves the reply at
 * its default 404.
 */
#include "preview/PlaceholderImage.h"

#include <vector>

#include "core/IntegerValue.h"
#include "core/Log.h"
#include "core/Text.h"
#include "preview/PlaceholderRenderer.h"

namespace vantrel {

namespace {

constexpr std::string_view kPrefix = "/_vantrel_placeholder";
constexpr std::int64_t kMinSide = 1;
constexpr std::int64_t kMaxSide = 4096;

// Keeps empty pieces, so n separators always give n + 1 parts: "/a//b" gives "", "a", "" and "b".
std::vector<std::string_view> splitAt(std::string_view text, char at) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(at, start);
        if (end == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

bool inBounds(std::int64_t side) { return side >= kMinSide && side <= kMaxSide; }

std::string joinedLabel(std::string_view first, std::string_view second) {
    std::string label(first);
    label += " x ";
    label += second;
    return label;
}

}  // namespace

// Lower-cases only ASCII letters of the path and compares it with the prefix. Any text may follow
// the prefix, with or without a "/".
bool isPlaceholderPath(std::string_view path) {
    if (path.size() < kPrefix.size()) return false;
    for (size_t i = 0; i < kPrefix.size(); ++i) {
        char c = path[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kPrefix[i]) return false;
    }
    return true;
}

std::optional<PlaceholderRequest> parsePlaceholderPath(std::string_view rawPath) {
    const size_t query = rawPath.find('?');
    if (query != std::string_view::npos) rawPath = rawPath.substr(0, query);

    // "/_vantrel_placeholder/300x200/FF0000" gives "", "_vantrel_placeholder", "300x200" and
    // "FF0000", so the leading empty piece puts the size at index 2.
    const auto pieces = splitAt(rawPath, '/');
    if (pieces.size() < 3) return std::nullopt;

    std::int64_t width = 0;
    std::int64_t height = 0;
    PlaceholderRequest request;
    const auto sizeParts = splitAt(pieces[2], 'x');
    if (sizeParts.size() == 2) {
        const auto w = text::trim(sizeParts[0]);
        const auto h = text::trim(sizeParts[1]);
        width = integerValue(w);
        height = integerValue(h);
        request.label = joinedLabel(w, h);
    } else if (sizeParts.size() == 1) {
        width = height = integerValue(sizeParts[0]);
        request.label = joinedLabel(sizeParts[0], sizeParts[0]);
    } else {
        // Reached only when the size holds two or more "x", as in "1x2x3".
        width = height = 250;
        request.label = "250 x 250";
    }
    // Checking the bounds before the casts keeps both values inside int.
    if (!inBounds(width) || !inBounds(height)) return std::nullopt;
    request.width = static_cast<int>(width);
    request.height = static_cast<int>(height);
    request.fillColour = pieces.size() > 3 ? std::string(pieces[3]) : "DCDCDC";
    request.labelColour = pieces.size() > 4 ? std::string(pieces[4]) : "000000";
    return request;
}

PlaceholderReply placeholderReply(std::string_view rawPath) {
    PlaceholderReply reply;
    const auto request = parsePlaceholderPath(rawPath);
    // A path that does not parse keeps the default status of 404 with no bytes and is not logged.
    if (!request) return reply;
    const auto renderer = PlaceholderRenderer::installed();
    if (!renderer) {
        logLine("placeholder image: no renderer is registered");
        return reply;
    }
    auto png = renderer->render(request->width, request->height, request->fillColour,
                                request->labelColour, request->label);
    // An empty result counts as a failed drawing, just like no result.
    if (!png || png->empty()) {
        logLine("placeholder image: could not draw " + request->label);
        return reply;
    }
    reply.status = 200;
    reply.bytes = std::move(*png);
    return reply;
}

}  // namespace vantrel
