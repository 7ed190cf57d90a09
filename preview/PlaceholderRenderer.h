#pragma once
// Draws the placeholder picture for the preview server. The preview code stays free of any
// drawing library: it asks the renderer that the program registered at start-up (the Qt one,
// ui/QtPlaceholderRenderer.h), and tests register a recording double.
//
// `render` is called on server worker threads, several at a time; an implementation must be
// safe for that. It answers the PNG bytes of a width × height picture, or nothing when it cannot
// draw or encode (it logs why); it never answers a partial PNG.
#include <memory>
#include <optional>
#include <string>

namespace vantrel {

class PlaceholderRenderer {
public:
    virtual ~PlaceholderRenderer() = default;

    // `fillColour` and `labelColour` are the colour texts as the path gave them (six hex digits
    // RRGGBB without "#" when well formed); `label` is the text drawn centred in the picture.
    virtual std::optional<std::string> render(int width, int height, const std::string& fillColour,
                                              const std::string& labelColour,
                                              const std::string& label) = 0;

    // The registration point: the renderer that the preview server uses from now on (a null
    // pointer removes it). Requests that are drawing keep the renderer they took.
    static void install(std::shared_ptr<PlaceholderRenderer> renderer);
    static std::shared_ptr<PlaceholderRenderer> installed();
};

}  // namespace vantrel
