#pragma once
// The placeholder renderer that the program registers at start-up: draws on a QImage with
// QPainter and QFont only, so several server threads may draw at once. Needs a QGuiApplication
// for its fonts; without one it answers nothing and logs, instead of letting QFont abort.
#include "preview/PlaceholderRenderer.h"

#include <QImage>

namespace vantrel {

class QtPlaceholderRenderer : public PlaceholderRenderer {
public:
    std::optional<std::string> render(int width, int height, const std::string& fillColour,
                                       const std::string& labelColour,
                                       const std::string& label) override;

    // The picture before encoding (nothing without a QGuiApplication): W × H pixels, RGB32,
    // 72 dots per inch so that a point of the font is one pixel.
    static std::optional<QImage> drawImage(int width, int height, const std::string& fillColour,
                                           const std::string& labelColour, const std::string& label);

    // The font the label is drawn in: "Helvetica" at min(W, H) / 10 points (single precision).
    static QFont labelFont(int width, int height);
};

// Registers a QtPlaceholderRenderer as the preview server's renderer.
void registerQtPlaceholderRenderer();

}  // namespace vantrel
