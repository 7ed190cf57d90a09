// Grabs the whole screen of the X display in DISPLAY to a PNG, and reads such pictures for
// whole-program checks (the analyses need no display):
//   grab-screen shot OUT.png
//   grab-screen band IN.png R,G,B [X Y W H]
//                                          prints "band X Y W H COUNT": the bounding box of the
//                                          pixels of exactly that colour, and how many there are
//                                          (inside the rectangle X Y W H when one is given)
//   grab-screen match IN.png REF.png X Y R,G,B
//                                          prints "match D": the largest channel difference
//                                          between IN at (X, Y) and REF drawn over that colour
#include <cstdio>
#include <cstdlib>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QRect>
#include <QScreen>
#include <QStringList>

namespace {

QColor colour(const char* text) {
    const QStringList parts = QString(text).split(',');
    if (parts.size() != 3) return QColor();
    return QColor(parts[0].toInt(), parts[1].toInt(), parts[2].toInt());
}

int usage() {
    std::fprintf(stderr, "usage: grab-screen shot OUT.png | band IN.png R,G,B [X Y W H] | match IN.png REF.png X Y R,G,B\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const QString mode = argv[1];
    if (mode == "shot") {
        QGuiApplication app(argc, argv);
        QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen) return 1;
        return screen->grabWindow(0).save(argv[2], "PNG") ? 0 : 1;
    }
    if (mode != "band" && mode != "match") return usage();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QImage image = QImage(argv[2]).convertToFormat(QImage::Format_ARGB32);
    if (image.isNull()) return 1;
    if (mode == "band" && (argc == 4 || argc == 8)) {
        const QColor want = colour(argv[3]);
        QRect area = image.rect();
        if (argc == 8)
            area &= QRect(std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]), std::atoi(argv[7]));
        int x0 = image.width(), y0 = image.height(), x1 = -1, y1 = -1;
        long count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (image.pixelColor(x, y).rgb() == want.rgb()) {
                    ++count;
                    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
                }
        std::printf("band %d %d %d %d %ld\n", x0, y0, x1 - x0 + 1, y1 - y0 + 1, count);
        return 0;
    }
    if (mode == "match" && argc == 7) {
        const QImage ref = QImage(argv[3]).convertToFormat(QImage::Format_ARGB32);
        const int x = std::atoi(argv[4]), y = std::atoi(argv[5]);
        QImage want(ref.size(), QImage::Format_ARGB32);
        want.fill(colour(argv[6]));
        {
            QPainter p(&want);
            p.drawImage(0, 0, ref);
        }
        const QImage got = image.copy(x, y, ref.width(), ref.height());
        int worst = 0;
        for (int j = 0; j < ref.height(); ++j)
            for (int i = 0; i < ref.width(); ++i) {
                const QColor a = got.pixelColor(i, j), b = want.pixelColor(i, j);
                worst = std::max({worst, std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                  std::abs(a.blue() - b.blue())});
            }
        std::printf("match %d\n", worst);
        return 0;
    }
    return usage();
}
