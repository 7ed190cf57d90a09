#pragma once
// Offscreen screenshots: written to out/shots/shell/<name>.png under the build's source tree
// and checked by pixels.
#include <filesystem>
#include <string>

#include <QImage>
#include <QWidget>

namespace vantrel::test {

inline std::filesystem::path shotsFolder() {
    auto folder = std::filesystem::path(VANTREL_SOURCE_DIR) / "out" / "shots" / "shell";
    std::filesystem::create_directories(folder);
    return folder;
}

inline QImage shoot(QWidget* widget, const std::string& name) {
    QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    image.save(QString::fromStdString((shotsFolder() / (name + ".png")).string()));
    return image;
}

inline std::string rgb(const QImage& image, int x, int y) {
    const QColor c = image.pixelColor(x, y);
    return std::to_string(c.red()) + "," + std::to_string(c.green()) + "," + std::to_string(c.blue());
}

// Share of the image's pixels that have exactly this colour.
inline double share(const QImage& image, QColor colour) {
    long hits = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).rgb() == colour.rgb()) ++hits;
    return double(hits) / (double(image.width()) * image.height());
}

}  // namespace vantrel::test
