#pragma once
// Offscreen pictures of the interface: written to out/shots/ui/<name>.png under the source tree
// and checked by pixels.
#include <filesystem>
#include <functional>
#include <string>

#include <QImage>
#include <QWidget>

namespace vantrel::test {

inline std::filesystem::path uiShotsFolder() {
    auto folder = std::filesystem::path(VANTREL_SOURCE_DIR) / "out" / "shots" / "ui";
    std::filesystem::create_directories(folder);
    return folder;
}

inline void saveShot(const QImage& image, const std::string& name) {
    image.save(QString::fromStdString((uiShotsFolder() / (name + ".png")).string()));
}

// The widget as drawn with its children, on a transparent ground (ARGB), so untouched pixels
// have alpha 0 (a window's own background is left out).
inline QImage grabImage(QWidget* widget) {
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (!image.isNull()) widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image.convertToFormat(QImage::Format_ARGB32);
}

inline std::string rgb(const QImage& image, int x, int y) {
    const QColor c = image.pixelColor(x, y);
    return std::to_string(c.red()) + "," + std::to_string(c.green()) + "," + std::to_string(c.blue());
}

inline bool near(QColor a, QColor b, int tolerance = 2) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

// The number of pixels of `image` (inside `area`, or all) that match `test`.
inline long countPixels(const QImage& image, const std::function<bool(int x, int y, QColor c)>& test) {
    long n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (test(x, y, image.pixelColor(x, y))) ++n;
    return n;
}

// The largest difference of any channel, alpha included, between two images of one size (-1 when
// sizes differ).
inline int largestDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return -1;
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            worst = std::max({worst, std::abs(p.red() - q.red()), std::abs(p.green() - q.green()),
                              std::abs(p.blue() - q.blue()), std::abs(p.alpha() - q.alpha())});
        }
    return worst;
}

// A solid square image, for icons whose colour the checks look for.
inline QImage solidImage(QColor colour, int side = 22) {
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

}  // namespace vantrel::test
