/*
 * Turns a size, two hex colour texts and a label into a PNG placeholder picture. `drawImage`
 * checks for a QGuiApplication and a usable size, then makes an RGB32 QImage. It paints the
 * `PlaceholderView` background over the whole frame and the vertically centred label cell on top.
 * `render` encodes that picture as PNG in memory and returns the bytes. Any failure yields
 * `std::nullopt`, mostly with a log line. `registerQtPlaceholderRenderer` installs one shared
 * instance as the preview renderer.
 */
#include "ui/QtPlaceholderRenderer.h"

#include <algorithm>

#include <QBuffer>
#include <QGuiApplication>

#include "core/Log.h"
#include "ui/HexColour.h"
#include "ui/PlaceholderView.h"
#include "ui/VerticallyCentredTextFieldCell.h"

namespace vantrel {

namespace {

// 72 dots per inch: one point of the font is one pixel of the picture.
constexpr int kDotsPerMeter72 = 2835;

// Parses the hex text into red, green and blue components; alpha stays opaque.
QColor colourFromText(const std::string& text) {
    const HexRGB rgb = hexColourComponents(text);
    return QColor(rgb.red, rgb.green, rgb.blue);
}

// False both without any application object and with a plain QCoreApplication, because the cast
// then yields null.
bool haveGuiApplication() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

}  // namespace

QFont QtPlaceholderRenderer::labelFont(int width, int height) {
    QFont font(QStringLiteral("Helvetica"));
    // The smaller side sets the size: 300 × 200 gives 200 / 10 = 20 points, which at 72 dots per
    // inch is 20 pixels.
    const float size = static_cast<float>(std::min(width, height) / 10.0);
    font.setPointSizeF(size);
    return font;
}

std::optional<QImage> QtPlaceholderRenderer::drawImage(int width, int height,
                                                        const std::string& fillColour,
                                                        const std::string& labelColour,
                                                        const std::string& label) {
    // Checked before the size, so a missing application is logged even for a zero size.
    if (!haveGuiApplication()) {
        logLine("placeholder image: no application object, fonts are unavailable");
        return std::nullopt;
    }
    // A zero or negative side gives nothing and is not logged.
    if (width < 1 || height < 1) return std::nullopt;
    QImage image(width, height, QImage::Format_RGB32);
    // A null image means the pixel buffer could not be allocated.
    if (image.isNull()) {
        logLine("placeholder image: cannot allocate " + std::to_string(width) + " x " +
                std::to_string(height));
        return std::nullopt;
    }
    image.setDotsPerMeterX(kDotsPerMeter72);
    image.setDotsPerMeterY(kDotsPerMeter72);

    const QRectF frame(0, 0, width, height);
    PlaceholderView view = PlaceholderView::initWithFrame(frame);
    view.setFillColor(colourFromText(fillColour));

    VerticallyCentredTextFieldCell cell;
    cell.setStringValue(QString::fromStdString(label));
    cell.setFont(labelFont(width, height));
    cell.setTextColor(colourFromText(labelColour));

    QPainter painter(&image);
    if (!painter.isActive()) {
        logLine("placeholder image: cannot paint on the picture");
        return std::nullopt;
    }
    // Background first, then the label over it; swapping these would hide the label.
    view.drawRect(painter, view.frame());
    cell.drawInteriorWithFrame(view.frame(), painter);
    // Painting ends before the picture leaves the function.
    painter.end();
    return image;
}

std::optional<std::string> QtPlaceholderRenderer::render(int width, int height,
                                                         const std::string& fillColour,
                                                         const std::string& labelColour,
                                                         const std::string& label) {
    const auto image = drawImage(width, height, fillColour, labelColour, label);
    if (!image) return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The default quality: Qt's PNG writer then compresses; quality 100 would store raw data.
    if (!image->save(&buffer, "PNG") || bytes.isEmpty()) {
        logLine("placeholder image: PNG encoding failed for " + label);
        return std::nullopt;
    }
    // Built with an explicit length, so zero bytes inside the PNG data are kept.
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

void registerQtPlaceholderRenderer() {
    PlaceholderRenderer::install(std::make_shared<QtPlaceholderRenderer>());
}

}  // namespace vantrel
