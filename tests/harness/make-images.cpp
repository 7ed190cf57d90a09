// Draws the application's own images (tray states, notification faces, the help button, the
// icons of the devices that show a project) into
// resources/images/. Run once after changing a drawing; the PNGs are committed.
//   out/dev/make-images resources/images
#include <cstdio>
#include <functional>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace {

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
    const qreal s = std::min(r.width(), r.height()) - 4;
    QRectF box(r.center().x() - s / 2, r.center().y() - s / 2, s, s);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(box, s * 0.22, s * 0.22);
    QPen pen(ink, s * 0.14, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    QPainterPath v;
    v.moveTo(box.left() + s * 0.25, box.top() + s * 0.28);
    v.lineTo(box.center().x(), box.bottom() - s * 0.25);
    v.lineTo(box.right() - s * 0.25, box.top() + s * 0.28);
    p.drawPath(v);
}

void face(QPainter& p, QRectF r, QColor fill, int mood) {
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
    if (mood > 0) p.drawArc(mouth, 200 * 16, 140 * 16);
    else if (mood < 0) p.drawArc(mouth.translated(0, s * 0.16), 20 * 16, 140 * 16);
    else p.drawLine(QPointF(mouth.left(), mouth.center().y() + s * 0.05), QPointF(mouth.right(), mouth.center().y()));
}

// Device icons: a dark outline glyph on a transparent square, one stroke width for all.
const QColor kDeviceInk(60, 60, 60);

QPen deviceStroke(qreal s) { return QPen(kDeviceInk, s * 0.06, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

// A screen of a desktop: the display on a stand and a foot.
void monitor(QPainter& p, QRectF r) {
    const qreal s = std::min(r.width(), r.height());
    p.setPen(deviceStroke(s));
    p.setBrush(Qt::NoBrush);
    QRectF screen(r.left() + s * 0.1, r.top() + s * 0.16, s * 0.8, s * 0.52);
    p.drawRoundedRect(screen, s * 0.05, s * 0.05);
    const qreal x = r.center().x();
    p.drawLine(QPointF(x, screen.bottom()), QPointF(x, r.top() + s * 0.82));
    p.drawLine(QPointF(x - s * 0.18, r.top() + s * 0.84), QPointF(x + s * 0.18, r.top() + s * 0.84));
}

// A hand-held device standing upright: its frame, a screen line at the top and a button.
void handheld(QPainter& p, QRectF r, qreal widthShare, qreal heightShare) {
    const qreal s = std::min(r.width(), r.height());
    p.setPen(deviceStroke(s));
    p.setBrush(Qt::NoBrush);
    QRectF body(r.center().x() - s * widthShare / 2, r.center().y() - s * heightShare / 2, s * widthShare,
                s * heightShare);
    p.drawRoundedRect(body, s * 0.08, s * 0.08);
    p.drawLine(QPointF(body.center().x() - s * 0.06, body.top() + s * 0.09),
               QPointF(body.center().x() + s * 0.06, body.top() + s * 0.09));
    p.setPen(Qt::NoPen);
    p.setBrush(kDeviceInk);
    p.drawEllipse(QPointF(body.center().x(), body.bottom() - s * 0.09), s * 0.04, s * 0.04);
}

// A terminal window: a frame, a title bar line and a prompt.
void terminal(QPainter& p, QRectF r) {
    const qreal s = std::min(r.width(), r.height());
    p.setPen(deviceStroke(s));
    p.setBrush(Qt::NoBrush);
    QRectF frame(r.left() + s * 0.1, r.top() + s * 0.16, s * 0.8, s * 0.68);
    p.drawRoundedRect(frame, s * 0.06, s * 0.06);
    p.drawLine(QPointF(frame.left(), frame.top() + s * 0.14), QPointF(frame.right(), frame.top() + s * 0.14));
    QPainterPath prompt;
    prompt.moveTo(frame.left() + s * 0.14, frame.top() + s * 0.28);
    prompt.lineTo(frame.left() + s * 0.28, frame.top() + s * 0.39);
    prompt.lineTo(frame.left() + s * 0.14, frame.top() + s * 0.5);
    p.drawPath(prompt);
    p.drawLine(QPointF(frame.left() + s * 0.34, frame.top() + s * 0.52),
               QPointF(frame.left() + s * 0.52, frame.top() + s * 0.52));
}

// A question mark in a circle, for a device of no known kind.
void question(QPainter& p, QRectF r) {
    const qreal s = std::min(r.width(), r.height());
    p.setPen(deviceStroke(s));
    p.setBrush(Qt::NoBrush);
    QRectF circle(r.center().x() - s * 0.4, r.center().y() - s * 0.4, s * 0.8, s * 0.8);
    p.drawEllipse(circle);
    QPainterPath hook;
    const QPointF c = circle.center();
    hook.arcMoveTo(QRectF(c.x() - s * 0.13, c.y() - s * 0.27, s * 0.26, s * 0.26), 160);
    hook.arcTo(QRectF(c.x() - s * 0.13, c.y() - s * 0.27, s * 0.26, s * 0.26), 160, -230);
    hook.quadTo(QPointF(c.x(), c.y() + s * 0.0), QPointF(c.x(), c.y() + s * 0.1));
    p.drawPath(hook);
    p.setPen(Qt::NoPen);
    p.setBrush(kDeviceInk);
    p.drawEllipse(QPointF(c.x(), c.y() + s * 0.23), s * 0.045, s * 0.045);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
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
    const QSize device(64, 64);
    save(folder, "device-desktop", device, monitor);
    save(folder, "device-phone", device, [](QPainter& p, QRectF r) { handheld(p, r, 0.46, 0.84); });
    save(folder, "device-tablet", device, [](QPainter& p, QRectF r) { handheld(p, r, 0.66, 0.84); });
    save(folder, "device-console", device, terminal);
    save(folder, "device-unknown", device, question);
    save(folder, "vantrel", QSize(256, 256), [](QPainter& p, QRectF r) { mark(p, r, QColor(0, 174, 239), Qt::white); });
    return 0;
}
