// The image optimiser's side of bench-images.sh.
//   bench-images corpus DIR      draws the Qt corpus into DIR (default and quality-100 PNGs)
//   bench-images ours FILE...    optimises each file in place: "name bytes-in bytes-out ms"
//   bench-images same A B        "equal" when both decode to the same 16-bit RGBA pixels
//   bench-images ppm SRC DST     writes SRC as a binary PPM (for cjpeg)
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include "platform/png/PngOptimiser.h"

namespace {

// Writes each image twice, at the PNG writer's default and at quality 100, so every drawn image
// gives two inputs, NAME.png and NAME-q100.png.
void save(const QImage& image, const QString& dir, const char* name) {
    image.save(dir + "/" + name + ".png", "PNG");
    image.save(dir + "/" + name + "-q100.png", "PNG", 100);
}

// Draws six images and saves each twice, twelve PNGs in all: a flat interface screen, a smooth
// gradient, an antialiased icon on transparency, and the gradient again as 16-bit RGBA, as a
// 256-colour palette and as greyscale.
void corpus(const QString& dir) {
    QImage ui(1920, 1080, QImage::Format_RGB32);
    ui.fill(QColor(245, 245, 245));
    {
        QPainter p(&ui);
        p.fillRect(0, 0, 1920, 64, QColor(40, 44, 52));
        // Twelve buttons 150 px apart, with red rising from 60 to 170 while green and blue stay
        // fixed.
        for (int i = 0; i < 12; ++i) p.fillRect(40 + i * 150, 120, 130, 40, QColor(60 + i * 10, 120, 200));
        p.setPen(Qt::black);
        for (int i = 0; i < 30; ++i) p.drawText(40, 220 + i * 28, QString("A line of interface text number %1").arg(i));
    }
    save(ui, dir, "ui");
    QImage gradient(800, 600, QImage::Format_RGB32);
    {
        QPainter p(&gradient);
        QLinearGradient g(0, 0, 800, 600);
        g.setColorAt(0, Qt::red);
        g.setColorAt(1, Qt::blue);
        p.fillRect(gradient.rect(), g);
    }
    save(gradient, dir, "gradient");
    QImage icon(128, 128, QImage::Format_ARGB32);
    icon.fill(Qt::transparent);
    {
        QPainter p(&icon);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(30, 130, 80));
        p.drawEllipse(8, 8, 112, 112);
    }
    save(icon, dir, "icon-rgba");
    save(gradient.convertToFormat(QImage::Format_RGBA64), dir, "deep16");
    save(gradient.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither), dir, "colours256");
    save(gradient.convertToFormat(QImage::Format_Grayscale8), dir, "grey");
}

// Both files are brought to one 16-bit RGBA format, so a palette or greyscale file and an RGB file
// showing the same colours compare as equal.
QImage pixels(const char* path) { return QImage(QString::fromLocal8Bit(path)).convertToFormat(QImage::Format_RGBA64); }

}  // namespace

int main(int argc, char** argv) {
    // QPainter's text drawing in the corpus needs a GUI application object.
    QGuiApplication app(argc, argv);
    if (argc >= 3 && std::strcmp(argv[1], "corpus") == 0) {
        corpus(QString::fromLocal8Bit(argv[2]));
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "ppm") == 0)
        return QImage(QString::fromLocal8Bit(argv[2])).convertToFormat(QImage::Format_RGB888).save(argv[3], "PPM") ? 0 : 1;
    if (argc == 4 && std::strcmp(argv[1], "same") == 0) {
        // Always exits 0; the verdict is only in the printed word.
        std::printf("%s\n", pixels(argv[2]) == pixels(argv[3]) ? "equal" : "DIFFER");
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "ours") == 0) {
        auto engine = vantrel::png::PngOptimiser::create({});
        // A failed engine exits 1 before any file is touched.
        if (!engine) return 1;
        for (int i = 2; i < argc; ++i) {
            const auto start = std::chrono::steady_clock::now();
            auto result = engine->optimise(argv[i]);
            // The time covers only the optimise call for this file.
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            std::printf("%s %llu %llu %.1f\n", argv[i], static_cast<unsigned long long>(result.sizeBefore),
                        static_cast<unsigned long long>(result.sizeAfter), ms);
        }
        return 0;
    }
    // Any other command or argument count prints the usage and exits 2.
    std::fprintf(stderr, "usage: bench-images corpus DIR | ours FILE... | same A B | ppm SRC DST\n");
    return 2;
}
