// Account screen figures (nothing asserts a time): the avatar pipeline on the main thread split
// into decode, scale, encode and write, the whole pipeline, and the bubble's re-layout for a long
// message. Median and 95th percentile of each. Run through account-bench.sh.
//   account-bench [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QPainter>
#include <QSaveFile>
#include <QTemporaryDir>

#include "platform/NotificationCenter.h"
#include "platform/Panels.h"
#include "ui/account/DropImageView.h"
#include "ui/forms/ValidationViews.h"

using namespace vantrel;
using Clock = std::chrono::steady_clock;

namespace {

struct NoPanels final : Panels {
    void chooseDirectory(QWidget*, const std::string&, std::function<void(const std::string&)>) override {}
    void chooseFile(QWidget*, const std::string&, const std::vector<std::string>&,
                    std::function<void(const std::string&)>) override {}
    std::string runDirectoryPanel(QWidget*, const std::string&, const std::string&) override { return {}; }
};

// Takes the samples by value, so sorting leaves the caller's vector alone. The median is the
// element at size/2, which is the upper middle for even counts: 20 runs give index 10. The p95 is
// index floor(size*0.95), clamped to the last element: 20 runs give index 19, and 1 run gives
// index 0. It needs at least one sample, which main ensures by keeping runs at 1 or more.
void report(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2];
    const double p95 = ms[std::min(ms.size() - 1, static_cast<size_t>(ms.size() * 0.95))];
    std::printf("%-44s median %8.2f ms   p95 %8.2f ms   (%zu runs)\n", what, median, p95, ms.size());
}

// Measures one call of work in milliseconds on the steady clock, so wall-clock adjustments cannot
// skew the figure.
double timed(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Gives the encoder varied content rather than a flat fill. It paints a diagonal gradient, then
// 200 coloured 40x30 rectangles placed at (i*37 mod w, i*53 mod h). It saves the result under
// folder in the given format and returns the path.
QString drawPhoto(const QString& folder, const char* name, int w, int h, const char* format) {
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, QColor(30, 90, 160));
    g.setColorAt(1, QColor(230, 180, 60));
    p.fillRect(image.rect(), g);
    for (int i = 0; i < 200; ++i) p.fillRect((i * 37) % w, (i * 53) % h, 40, 30, QColor::fromHsv(i % 360, 200, 200));
    p.end();
    const QString path = QDir(folder).filePath(name);
    image.save(path, format);
    return path;
}

// Each run first times decode, scale, encode and write separately on one copy. It then times a
// whole tryToDealWithImage call on a fresh view. All samples are reported together after the loop.
void pipeline(const char* label, const QString& file, const QString& ext, int runs, const QString& out) {
    // Creates the output folder first, so QSaveFile and the view have somewhere to write.
    QDir().mkpath(out);
    std::vector<double> decode, scale, encode, write, whole;
    for (int i = 0; i < runs; ++i) {
        QImage image;
        decode.push_back(timed([&] { image = DropImageView::loadImage(file); }));
        QImage scaled;
        scale.push_back(timed([&] {
            const QSizeF size = DropImageView::sizeForMaxSide(image, 500);
            // The target is a transparent ARGB image of the size sizeForMaxSide gives. Source
            // composition copies the drawn pixels, alpha included, instead of blending them over
            // the transparent fill.
            scaled = QImage(static_cast<int>(size.width()), static_cast<int>(size.height()), QImage::Format_ARGB32);
            scaled.fill(Qt::transparent);
            QPainter p(&scaled);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.drawImage(QRectF(QPointF(0, 0), size), image);
        }));
        QByteArray data;
        encode.push_back(timed([&] {
            QBuffer buffer(&data);
            buffer.open(QIODevice::WriteOnly);
            // PNG keeps the alpha channel. JPEG has none, so for JPEG the copy is converted to
            // RGB32 before encoding.
            const bool png = ext == "png";
            (png ? scaled : scaled.convertToFormat(QImage::Format_RGB32)).save(&buffer, png ? "PNG" : "JPEG");
        }));
        write.push_back(timed([&] {
            // QSaveFile writes to a temporary file and replaces bench-original.<ext> only on
            // commit, so this timing includes that replacement.
            QSaveFile f(QDir(out).filePath("bench-original." + ext));
            f.open(QIODevice::WriteOnly);
            f.write(data);
            f.commit();
        }));
        // The centre, panels and view are built fresh in each run, and their construction stays
        // outside the timed lambda.
        NotificationCenter centre;
        NoPanels panels;
        DropImageView view(centre, panels, out);
        // The image is loaded inside the timed lambda, so this figure includes the decode.
        whole.push_back(timed([&] { view.tryToDealWithImage(DropImageView::loadImage(file), ext); }));
    }
    std::printf("%s\n", label);
    report("  decode", decode);
    report("  scale to 500 (one copy)", scale);
    report("  encode (one copy)", encode);
    report("  write (one copy)", write);
    report("  whole pipeline (decode + three copies)", whole);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Reads the run count from the first argument, with 20 as the default. A non-number gives atoi
    // 0, which is raised to 1.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    QTemporaryDir dir;
    const QString jpeg = drawPhoto(dir.path(), "photo.jpg", 4000, 3000, "JPEG");
    const QString png = drawPhoto(dir.path(), "square.png", 2000, 2000, "PNG");
    std::printf("cores: %u\n", std::thread::hardware_concurrency());
    // Both pipelines write into the same ProfileImages folder. QTemporaryDir removes that folder
    // when main returns.
    pipeline("4000 x 3000 JPEG", jpeg, "jpg", runs, dir.filePath("ProfileImages"));
    pipeline("2000 x 2000 PNG", png, "png", runs, dir.filePath("ProfileImages"));

    QWidget form;
    form.resize(400, 800);
    ValidationWarning warning(&form);
    warning.setGeometry(50, 600, 300, 40);
    // The 15-character phrase repeated 67 times gives 1005 characters, and left(1000) trims it to
    // exactly 1000.
    const QString text = QString("a long message ").repeated(67).left(1000);
    std::vector<double> relayout;
    // Takes ten times as many samples as pipeline runs. Alternating with and without a trailing
    // "!" makes every setText differ from the previous one.
    for (int i = 0; i < runs * 10; ++i)
        relayout.push_back(timed([&] { warning.setText(i % 2 ? text : text + "!"); }));
    report("bubble re-layout, 1,000 characters", relayout);
    return 0;
}
