// Draws the application's own images (tray states, notification faces, the help button) into
// resources/images/. Run once after changing a drawing; the PNGs are committed.
//   out/dev/make-images resources/images
#include <cstdio>
#include <functional>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace {

// Paints into a transparent ARGB image of `size` with antialiasing, giving `draw` the whole image
// as its rectangle; the painter is ended before saving so all drawing is in the file, and a failed
// save is printed while the remaining images are still drawn.
void save(const QString& folder, const char* name, QSize size, const std::function<void(QPainter&, QRectF)>& draw) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p, QRectF(QPointF(0, 0), QSizeF(size)));
    p.end();
    const QString path = folder + "/" + name + ".png";
    if (!image.save(path)) std::fprintf(stderr, "could not write %s\n", qPrintable(path));
}

// The mark: a "V" in a rounded square.
void mark(QPainter& p, QRectF r, QColor fill, QColor ink) {
    // The square is the smaller side less 4, centred, leaving at least 2 px on each side: for the
    // 50 x 44 tray image s = 40 and the box spans x 5 to 45, y 2 to 42.
    const qreal s = std::min(r.width(), r.height()) - 4;
    QRectF box(r.center().x() - s / 2, r.center().y() - s / 2, s, s);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(box, s * 0.22, s * 0.22);
    // Stroke width 14 % of the side with round caps and joins; the V runs from 25 % in and 28 %
    // down, to the centre 25 % above the bottom, and back up.
    QPen pen(ink, s * 0.14, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    QPainterPath v;
    v.moveTo(box.left() + s * 0.25, box.top() + s * 0.28);
    v.lineTo(box.center().x(), box.bottom() - s * 0.25);
    v.lineTo(box.right() - s * 0.25, box.top() + s * 0.28);
    p.drawPath(v);
}

void face(QPainter& p, QRectF r, QColor fill, int mood) {
    // The circle is the smaller side less 8: for 128 x 128, s = 120 and the circle starts at (4,
    // 4); the eyes sit 17 % of s either side of centre, 38 % down, radius 6 %.
    const qreal s = std::min(r.width(), r.height()) - 8;
    QRectF c(r.center().x() - s / 2, r.center().y() - s / 2, s, s);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(c);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(c.center().x() - s * 0.17, c.top() + s * 0.38), s * 0.06, s * 0.06);
    p.drawEllipse(QPointF(c.center().x() + s * 0.17, c.top() + s * 0.38), s * 0.06, s * 0.06);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, s * 0.06, Qt::SolidLine, Qt::RoundCap));
    QRectF mouth(c.left() + s * 0.28, c.top() + s * 0.48, s * 0.44, s * 0.28);
    // Qt arc angles are in sixteenths of a degree: a positive mood draws 140 degrees from 200, the
    // lower part of the ellipse (a smile); a negative one draws from 20, the upper part, moved 16
    // % of s lower (a frown); zero draws a line whose left end sits 5 % of s lower.
    if (mood > 0) p.drawArc(mouth, 200 * 16, 140 * 16);
    else if (mood < 0) p.drawArc(mouth.translated(0, s * 0.16), 20 * 16, 140 * 16);
    else p.drawLine(QPointF(mouth.left(), mouth.center().y() + s * 0.05), QPointF(mouth.right(), mouth.center().y()));
}

}  // namespace

int main(int argc, char** argv) {
    // The offscreen platform is set before QGuiApplication is built, so the tool runs without a
    // display; the application object is needed for the font used in "support".
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // The output folder is the first argument, else a path relative to the working folder.
    const QString folder = argc > 1 ? argv[1] : "resources/images";
    const QSize tray(50, 44);  // drawn at twice the 25 x 22 point size
    save(folder, "status-vantrel", tray, [](QPainter& p, QRectF r) { mark(p, r, QColor(60, 60, 60), Qt::white); });
    save(folder, "status-vantrel-over", tray, [](QPainter& p, QRectF r) { mark(p, r, Qt::white, QColor(60, 60, 60)); });
    save(folder, "status-vantrel-busy", tray, [](QPainter& p, QRectF r) { mark(p, r, QColor(240, 180, 40), Qt::white); });
    save(folder, "status-vantrel-stop", tray, [](QPainter& p, QRectF r) { mark(p, r, QColor(230, 80, 85), Qt::white); });
    const QSize alert(128, 128);
    save(folder, "happy-alert", alert, [](QPainter& p, QRectF r) { face(p, r, QColor(128, 185, 85), 1); });
    save(folder, "unsure-alert", alert, [](QPainter& p, QRectF r) { face(p, r, QColor(240, 190, 60), 0); });
    save(folder, "sad-alert", alert, [](QPainter& p, QRectF r) { face(p, r, QColor(247, 113, 117), -1); });
    // A grey 3 px ring inset 3 px with a bold 24 px "?" centred in it.
    save(folder, "support", QSize(42, 42), [](QPainter& p, QRectF r) {
        p.setPen(QPen(QColor(133, 133, 133), 3));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(r.adjusted(3, 3, -3, -3));
        QFont f("Helvetica");
        f.setPixelSize(24);
        f.setBold(true);
        p.setFont(f);
        p.drawText(r, Qt::AlignCenter, "?");
    });
    save(folder, "vantrel", QSize(256, 256), [](QPainter& p, QRectF r) { mark(p, r, QColor(0, 174, 239), Qt::white); });
    return 0;
}
